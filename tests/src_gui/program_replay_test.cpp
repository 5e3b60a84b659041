// Logs named on the command line, opened by the program itself.
#include <gtest/gtest.h>

#include <QImage>

#include "flat_log_generator.h"
#include "program_run.h"
#include "sql_log_builder.h"

namespace {

class ProgramReplay : public ProgramRun
{
protected:
  Result open(const QString& log)
  {
    return ProgramRun::run(VIRELLE_PROGRAM, {"--file", log, "--screenshot", path("window.png"), "--delay", "0"});
  }

  static bool opened(const Result& result)
  {
    return result.exit_code == 0 && !result.err.contains("[headless]") &&
           result.err.contains("Total loading time:");
  }
};

TEST_F(ProgramReplay, AFlatLogAndASqliteLogOpenInTheLogReplayMode)
{
  auto flat = flat_log_generator::Tree(20, 3);
  flat_log_generator::AddTransitions(flat, 300);
  ASSERT_TRUE(flat_log_generator::WriteFile(path("run.fbl").toStdString(), flat_log_generator::File(flat)));
  {
    SqlLogBuilder sql(path("run.sqll"));
    ASSERT_TRUE(sql.createTables()) << sql.lastError();
    ASSERT_TRUE(sql.addSession(1, "2026-03-01T10:00:00",
                               QByteArray(R"(<root ARBRX_format="4"><BehaviorTree ID="Main">)"
                                          R"(<Sequence _uid="1"><AlwaysSuccess _uid="2"/></Sequence>)"
                                          R"(</BehaviorTree></root>)")))
        << sql.lastError();
    ASSERT_TRUE(sql.addTransitions(1, {{10, 1, 1}, {20, 2, 1}, {30, 2, 2}, {40, 1, 2}})) << sql.lastError();
  }
  for (const char* log : {"run.fbl", "run.sqll"}) {
    const Result result = open(path(log));
    EXPECT_TRUE(opened(result)) << log << "\n" << result.err.toStdString();
    EXPECT_EQ(QImage(path("window.png")).size(), QSize(1600, 800)) << log;
  }
}

TEST_F(ProgramReplay, ABrokenLogEndsWithTheParsersMessage)
{
  ASSERT_TRUE(flat_log_generator::WriteFile(path("broken.fbl").toStdString(),
                                            flat_log_generator::BrokenFile(flat_log_generator::Fault::ThreeBytes)));
  const Result result = open(path("broken.fbl"));
  EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains("[headless] \"Error loading File\"")) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains("Total loading time:"));
}

}  // namespace
