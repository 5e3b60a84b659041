// Runs a fuzz entry once on every file of the corpus folders given on the
// command line, in name order, so that ordinary test runs replay the corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
  std::vector<std::filesystem::path> files;
  for(int i = 1; i < argc; i++)
  {
    for(const auto& entry : std::filesystem::directory_iterator(argv[i]))
    {
      if(entry.is_regular_file())
      {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  for(const auto& path : files)
  {
    // named first, so that a crash report can be traced to its input
    std::fprintf(stderr, "%s\n", path.c_str());
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  // an empty corpus means a wrong folder, not a pass
  return files.empty() ? 1 : 0;
}
