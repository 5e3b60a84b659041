// Runs a fuzz entry once on every file of a corpus folder, in name order, so
// that ordinary test runs replay the corpus:
//   fuzz_replay_<target> <corpus folder> [<table of expected errors>]
// The table has one line per malformed input, "<file name>: <text>", and
// needs a target that defines FuzzInputError: a listed input must fail with
// an error containing the text, every other input must be read without error.
// A missing table lists nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Targets that only check for crashes leave it undefined.
[[gnu::weak]] std::string FuzzInputError(const uint8_t* data, size_t size);

namespace {

std::vector<char> ReadBytes(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// File name -> text its error must contain ("\n" stands for a line break);
// lines starting with '#' are comments.
std::map<std::string, std::string> ReadExpectedErrors(const char* path)
{
  std::map<std::string, std::string> expected;
  std::ifstream file(path);
  for(std::string line; std::getline(file, line);)
  {
    if(const size_t colon = line.find(": "); colon != std::string::npos && line[0] != '#')
    {
      std::string text;
      for(size_t i = colon + 2; i < line.size(); i++)
      {
        const bool line_break = line.compare(i, 2, "\\n") == 0;
        text += line_break ? '\n' : line[i];
        i += line_break ? 1 : 0;
      }
      expected[line.substr(0, colon)] = text;
    }
  }
  return expected;
}

}  // namespace

int main(int argc, char** argv)
{
  if(argc < 2 || argc > 3)
  {
    std::fprintf(stderr, "usage: %s <corpus folder> [<expected errors>]\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for(const auto& entry : std::filesystem::directory_iterator(argv[1]))
  {
    if(entry.is_regular_file())
    {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  auto expected = argc == 3 ? ReadExpectedErrors(argv[2]) : std::map<std::string, std::string>();
  if(!expected.empty() && !FuzzInputError)
  {
    std::fprintf(stderr, "%s: the target reports no errors to check\n", argv[2]);
    return 1;
  }

  int failures = 0;
  for(const auto& path : files)
  {
    // named first, so that a crash report can be traced to its input
    std::fprintf(stderr, "%s\n", path.c_str());
    const std::vector<char> bytes = ReadBytes(path);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if(!FuzzInputError)
    {
      LLVMFuzzerTestOneInput(data, bytes.size());
      continue;
    }
    const std::string error = FuzzInputError(data, bytes.size());
    const auto wanted = expected.extract(path.filename().string());
    if(wanted.empty() && !error.empty())
    {
      std::fprintf(stderr, "  unexpected error: %s\n", error.c_str());
      failures++;
    }
    else if(!wanted.empty() && error.find(wanted.mapped()) == std::string::npos)
    {
      std::fprintf(stderr, "  expected an error with \"%s\", got \"%s\"\n", wanted.mapped().c_str(), error.c_str());
      failures++;
    }
  }
  for(const auto& [name, text] : expected)
  {
    std::fprintf(stderr, "%s: listed with \"%s\" but not in the corpus\n", name.c_str(), text.c_str());
    failures++;
  }
  std::printf("replayed %zu inputs, %d failed\n", files.size(), failures);
  // an empty corpus means a wrong folder, not a pass
  return files.empty() || failures > 0 ? 1 : 0;
}
