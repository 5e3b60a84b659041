/*
 * Checks the port type rules, the string helpers and the SVG tinting with tables and small
 * hand-made inputs. Types are tested on two levels: CanConvert judges one text against one type
 * name, and ArePortConnectionsValid compares the declared types of connected ports and returns
 * messages keyed by PortId. Port() and Check() build the map that the second one takes. The SVG
 * test draws the tinted picture into an image and reads single pixels back.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "utils/utils.h"

TEST(PortChecks, CanConvertFollowsTheTypeRules)
{
  struct Case
  {
    const char* value;
    const char* type;
    const char* error;  // empty: valid
  };
  // Integers tell two failures apart: text that is no such number, and a number beyond the limits.
  // So -1 as unsigned is a failed conversion, while 256 as uint8_t, which ends at 255, is out of
  // range. Floats know only the first: 1e39 is above the largest float, about 3.4e38, and gives
  // the conversion message, while a double takes it. Unknown type names such as Int or MyType let
  // the text pass.
  const Case cases[] = {
      {"", "int", ""},
      {"abc", "", ""},
      {" TRUE ", "bool", ""},
      {"0", "bool", ""},
      {"False", "bool", ""},
      {"yes", "bool", "Value cannot be converted to boolean"},
      {"12", " int ", ""},  // the type name is trimmed
      {"abc", "Int", ""},   // ... but compared case-sensitively: an unknown type
      {"1.5", "int", "Value cannot be converted to integer"},
      {"-2147483648", "int", ""},
      {"2147483648", "int", "Value is out of range for int"},
      {"2147483648", "int64_t", ""},
      {"2147483648", "int32_t", "Value is out of range for int32_t"},
      {"128", "int8_t", "Value is out of range for int8_t"},
      {"-128", "int8_t", ""},
      {"-32769", "int16_t", "Value is out of range for int16_t"},
      {" 42 ", "int16_t", ""},
      {"-1", "unsigned", "Value cannot be converted to unsigned integer"},
      {"4294967295", "unsigned", ""},
      {"4294967296", "unsigned", "Value is out of range for unsigned int"},
      {"4294967296", "unsigned int", "Value is out of range for unsigned int"},
      {"256", "uint8_t", "Value is out of range for uint8_t"},
      {"65536", "uint16_t", "Value is out of range for uint16_t"},
      {"4294967296", "uint32_t", "Value is out of range for uint32_t"},
      {"18446744073709551615", "uint64_t", ""},
      {"x", "uint64_t", "Value cannot be converted to unsigned integer"},
      {"abc", "double", "Value cannot be converted to double"},
      {"1e39", "double", ""},
      {"1e39", "float", "Value cannot be converted to float"},
      {"2.5", "float", ""},
      {"running", "BT::NodeStatus", "Value cannot be converted to BT::NodeStatus"},
      {" RUNNING ", "BT::NodeStatus", ""},
      {"anything at all", "std::string", ""},
      {"{key}", "MyType", ""},
  };
  for (const Case& c : cases) {
    const virelle::Valid result = CanConvert(c.value, c.type);
    // A valid result becomes the empty string, so one comparison catches a wrong message, a
    // missing error and an unexpected one.
    EXPECT_EQ(result ? std::string() : result.error(), c.error) << '"' << c.value << "\" as " << c.type;
  }
}

TEST(PortChecks, StringHelpers)
{
  // Text made only of whitespace has no first or last character to keep and must come out empty.
  EXPECT_EQ(Trimmed("\t\n \r\f\v"), "");
  EXPECT_EQ(Trimmed(""), "");
  EXPECT_EQ(Trimmed(" \ta b\n"), "a b");
  EXPECT_TRUE(CaseInsensitiveEqual("abc", "ABC"));
  // A comparison over the shorter length alone would call these two equal.
  EXPECT_FALSE(CaseInsensitiveEqual("abc", "abcd"));
  EXPECT_FALSE(CaseInsensitiveEqual("abc", "abd"));
  // The order counts as well. The sized integers, float and BT::NodeStatus, which CanConvert
  // knows, are not in this list.
  EXPECT_EQ(KnownPortTypes(), QStringList({"", "bool", "int", "unsigned int", "double", "std::string"}));
}

namespace {

using BT::PortDirection;

virelle::PortModel Port(const char* name, PortDirection direction, const char* type)
{
  virelle::PortModel port;
  port.name = name;
  port.direction = direction;
  port.type_id = type;
  return port;
}

std::unordered_map<PortId, std::string> Check(const std::vector<virelle::PortModel>& ports)
{
  std::unordered_map<PortId, const virelle::PortModel*> map;
  for (size_t i = 0; i < ports.size(); i++) {
    // The position in the list becomes the first number of the id, so a message for the second
    // port is expected under PortId{1, 0}. The map points into `ports` and is used only while that
    // list lives.
    map[PortId{static_cast<uint32_t>(i), 0}] = &ports[i];
  }
  return ArePortConnectionsValid(map);
}

}  // namespace

TEST(PortChecks, OnlyInputsThatClashWithAWriterGetAMessage)
{
  using Errors = std::unordered_map<PortId, std::string>;
  const PortDirection IN = PortDirection::INPUT, OUT = PortDirection::OUTPUT, INOUT = PortDirection::INOUT;

  // The input names the other port, its own type as expected and the other's as found.
  EXPECT_EQ(Check({Port("out", OUT, "int"), Port("in", IN, "double")}),
            (Errors{{PortId{1, 0}, "Type mismatch with out: expected double, got int"}}));
  // Types are compared trimmed but printed as given, hence the two spaces after "expected". The
  // INOUT port acts as the writer here.
  EXPECT_EQ(Check({Port("in", IN, " double"), Port("io", INOUT, "int")}),
            (Errors{{PortId{0, 0}, "Type mismatch with io: expected  double, got int"}}));

  // A writer of text fits any reader; a reader of text does not fit any writer.
  EXPECT_EQ(Check({Port("out", OUT, "std::string"), Port("in", IN, "int")}), Errors{});
  EXPECT_EQ(Check({Port("out", OUT, "int"), Port("in", IN, "std::string")}),
            (Errors{{PortId{1, 0}, "Type mismatch with out: expected std::string, got int"}}));

  // Never a clash: two readers, two writers, an empty or any-type side, equal types after trimming.
  EXPECT_EQ(Check({Port("a", IN, "int"), Port("b", IN, "double")}), Errors{});
  // An INOUT port counts as a writer, so it is not held against another writer although it reads
  // too.
  EXPECT_EQ(Check({Port("a", OUT, "int"), Port("b", INOUT, "double")}), Errors{});
  EXPECT_EQ(Check({Port("a", OUT, ""), Port("b", IN, "double")}), Errors{});
  EXPECT_EQ(Check({Port("a", OUT, "int"), Port("b", IN, "BT::PortInfo::AnyTypeAllowed")}), Errors{});
  EXPECT_EQ(Check({Port("a", OUT, "int "), Port("b", IN, " int")}), Errors{});

  // Two inputs that each clash with the same writer both get a message.
  EXPECT_EQ(Check({Port("out", OUT, "int"), Port("x", IN, "bool"), Port("y", IN, "double")}).size(), 2u);
}

TEST(PortChecks, SvgIsTintedWhereItIsBlack)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("icon.svg");
  QFile file(path);
  ASSERT_TRUE(file.open(QFile::WriteOnly));
  file.write(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="10">
  <rect x="0" y="0" width="10" height="10" fill="#000000"/>
  <rect x="10" y="0" width="10" height="10" fill="currentColor"/>
  <rect x="20" y="0" width="10" height="10" fill="rgb(0%,0%,0%)"/>
  <rect x="30" y="0" width="10" height="10" fill="#00ff00"/>
</svg>)svg");
  // Closing flushes the text to disk before GetSvgRendered opens the same path.
  file.close();

  QObject owner;
  // The renderer is a child of `owner`, which deletes it at the end of the test, as it does the
  // one made in the last line.
  QSvgRenderer* renderer = GetSvgRendered(path, Qt::red, &owner);
  ASSERT_TRUE(renderer->isValid());
  EXPECT_EQ(renderer->parent(), &owner);

  // The same size as the drawing, so one SVG unit is one pixel.
  QImage image(40, 10, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer->render(&painter);
  // The painter has to finish before the pixels are read.
  painter.end();
  // The centres of the three black squares, one for each way of writing black, well clear of
  // blended edges. The fourth square, at 35, has its own colour and must keep it.
  for (int x : {5, 15, 25}) {
    EXPECT_EQ(image.pixelColor(x, 5), QColor(Qt::red)) << x;
  }
  EXPECT_EQ(image.pixelColor(35, 5), QColor(Qt::green));

  // A file that is not there still gives a renderer, which reports itself invalid, not a null
  // pointer.
  EXPECT_FALSE(GetSvgRendered(dir.filePath("missing.svg"), Qt::red, &owner)->isValid());
}
