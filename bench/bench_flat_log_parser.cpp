// The version-3 log plug-in, loaded from its file, parsing logs of 0, 100,000
// and 1,000,000 transitions over a tree of 1,000 nodes, against what no parse
// can avoid: reading the file into memory and verifying its tree header.
#include <benchmark/benchmark.h>

#include <cstring>

#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>

#include "bench_support.h"
#include "flat_log_generated.h"
#include "flat_log_generator.h"
#include "log_parser_plugin.h"

namespace {

// The floor for a parse: the file is opened and read whole in each iteration, but only the tree
// header is checked. The transition records after it are loaded and not looked at.
void ReadAndVerify(benchmark::State& state, const QString& path)
{
  for(auto _ : state)
  {
    QFile file(path);
    if(!file.open(QIODevice::ReadOnly))
    {
      state.SkipWithError("cannot open the log");
      return;
    }
    const QByteArray bytes = file.readAll();
    uint32_t header_size = 0;
    // The file starts with the header's size in 4 bytes, and the header follows at offset 4.
    // Copying the bytes avoids reading an integer through a cast pointer.
    std::memcpy(&header_size, bytes.constData(), 4);
    flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes.constData() + 4), header_size);
    bool verified = Serialization::VerifyBehaviorTreeBuffer(verifier);
    benchmark::DoNotOptimize(verified);
    state.counters["bytes"] = double(bytes.size());
  }
}

// One parser object serves every iteration and every size, so the counter set after the loop
// describes the log parsed last.
void Parse(benchmark::State& state, LogParser* parser, const QString& path)
{
  for(auto _ : state)
  {
    if(!parser->parse(path))
    {
      state.SkipWithError("the log did not parse");
      return;
    }
    benchmark::DoNotOptimize(parser->getLogInfo()->transitions.data());
  }
  state.counters["transitions"] = double(parser->getLogInfo()->transitions.size());
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  QPluginLoader loader(FLAT_LOG_PARSER_PLUGIN);
  // The cast gives null both when the plug-in fails to load and when it lacks the interface, so
  // one check covers both.
  auto* parser = qobject_cast<LogParser*>(loader.instance());
  // Deletes the logs when it goes out of scope, so it has to outlive the benchmark run.
  QTemporaryDir dir;
  if(!parser || !dir.isValid())
  {
    std::fprintf(stderr, "cannot load %s\n", FLAT_LOG_PARSER_PLUGIN);
    return 1;
  }
  // a log without records shows what the tree alone costs
  const std::vector<std::string> sizes = {"0", "100000", "1000000"};
  std::map<std::string, QString> paths;
  for(const std::string& size : sizes)
  {
    flat_log_generator::Log log = flat_log_generator::Tree(1000, 4);
    flat_log_generator::AddTransitions(log, std::stoul(size));
    paths[size] = dir.filePath(QString::fromStdString(size + ".fbl"));
    flat_log_generator::WriteFile(paths[size].toStdString(), flat_log_generator::File(log));
  }
  for(const std::string& size : sizes)
  {
    // These names are the keys of the ratios below: size "1000000" gives "Parse/1000000".
    benchmark::RegisterBenchmark(("ReadAndVerify/" + size).c_str(), ReadAndVerify, paths[size])
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Parse/" + size).c_str(), Parse, parser, paths[size])
        ->Unit(benchmark::kMillisecond);
  }
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("1000000: Parse / ReadAndVerify", "Parse/1000000", "ReadAndVerify/1000000", "target <= 2");
  // Ten times the transitions: linear is 10, so the target leaves a tenth on top.
  reporter.printRatio("Parse: 1000000 / 100000", "Parse/1000000", "Parse/100000", "target <= 11");
  benchmark::Shutdown();
  return 0;
}
