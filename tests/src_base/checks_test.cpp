/*
 * Runs tables of inputs through the checks for model names, port names and port values and
 * compares the exact error texts. ExpectTable takes the check as a function pointer and treats a
 * row without an error text as one that must pass. The texts for port names are shared constants
 * because the check of port values repeats them behind its own prefix.
 */
#include <gtest/gtest.h>

#include "virelle/checks.h"

using namespace virelle;

namespace {

struct CheckCase
{
  std::string input;
  std::string error;  // empty: must pass
};

void ExpectTable(Valid (*check)(const std::string&), const std::vector<CheckCase>& cases)
{
  for(const auto& c : cases)
  {
    const auto result = check(c.input);
    if(c.error.empty())
    {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << '"' << c.input << "\" -> " << result.error();
    }
    else
    {
      // An ASSERT here leaves ExpectTable, so the remaining rows are skipped, while the calling
      // test goes on.
      ASSERT_FALSE(result.has_value()) << '"' << c.input << '"';
      EXPECT_EQ(result.error(), c.error) << '"' << c.input << '"';
    }
  }
}

const std::string kReserved = "Reserved value: the words \"name\" and \"ID\" should not be used.";
const std::string kWord = "Use only letters, digits and underscore.";
const std::string kDigits = "Must not start with digits.";
const std::string kBraces = "Blackboard values should start with '{' and end with '}'.";

TEST(Checks, ModelName)
{
  // Unlike a port name, a model name may start with a digit. The forbidden name depends on case:
  // "Root" fails and "root" passes. Letters outside ASCII count as invalid.
  const std::string invalid = "Invalid model name: use only letters, digits and underscores.";
  ExpectTable(CheckModelName, {
                                  {"root", ""},
                                  {"3D_Move", ""},
                                  {"_hidden", ""},
                                  {"Root", "The name 'Root' is forbidden"},
                                  {"", "Model name can not be empty"},
                                  {"Move Base", invalid},
                                  {"Move-Base", invalid},
                                  {"Caf\xc3\xa9", invalid},
                              });
}

TEST(Checks, PortName)
{
  // A leading underscore alone does not reserve a name. Reserved names match as a whole:
  // "_autoremap" is refused below, yet "__autoremap" passes here.
  std::vector<CheckCase> cases = {
      {"_fullpath", ""}, {"_uid", ""}, {"__autoremap", ""}, {"goal_2", ""}, {"__x", ""},
      {"", "Can not be empty."},
      {"2fast", kDigits},
      {"my-port", kWord}, {"my port", kWord}, {"port.x", kWord},
  };
  for(const char* reserved : {"ID", "name", "_description", "_skipIf", "_successIf", "_failureIf",
                              "_while", "_onSuccess", "_onFailure", "_onHalted", "_post",
                              "_autoremap", "__shared_blackboard"})
  {
    cases.push_back({reserved, kReserved});
  }
  ExpectTable(CheckPortName, cases);
}

TEST(Checks, PortValue)
{
  // Text without braces at either end passes as it is, spaces included, and a brace at one end
  // only is an error. Between two braces the name rules apply, after a leading @ is taken off:
  // "{@2a}" leaves "2a", which fails for its digit, and the message names both steps. "{_name}"
  // passes because only "name" itself is reserved.
  ExpectTable(CheckPortValue, {
                                  {"", ""},
                                  {"42", ""},
                                  {"a text with spaces", ""},
                                  {"{=}", ""},
                                  {"{_name}", ""},
                                  {"{_ID}", ""},
                                  {"{goal}", ""},
                                  {"{@goal}", ""},
                                  {"{_goal}", ""},
                                  {"{__goal}", ""},
                                  {"{go\nal}", ""},
                                  {"{goal", kBraces},
                                  {"goal}", kBraces},
                                  {"{", kBraces},
                                  {"}", kBraces},
                                  {"{}", "Invalid port value:\nCan not be empty."},
                                  {"{@}", "Invalid port value:\nValue after `@`: Can not be empty."},
                                  {"{name}", "Invalid port value:\n" + kReserved},
                                  {"{@2a}", "Invalid port value:\nValue after `@`: " + kDigits},
                                  {"{a b}", "Invalid port value:\n" + kWord},
                              });
}

}  // namespace
