#include "core/download/progress_bar.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kelp::download {
namespace {

using std::chrono::milliseconds;

// The full bar is spelled out, so the completed row does not depend on the Cells helper below.
const std::string kFull = "████████████████████████████████████████";
// Takes the number of filled cells, not bytes, so each row states its own result: 29 of 69 MB is
// 16.8 cells, hence 16.
std::string Cells(int filled) {
  std::string cells;
  for (int i = 0; i < 40; ++i) cells += i < filled ? "█" : " ";
  return cells;
}

TEST(RenderBar, DrawsTheLine) {
  const std::string d = "Downloading go1.22.3.linux-amd64.tar.gz";
  struct Case {
    int64_t bytes;
    int64_t total;
    int64_t elapsed_ms;
    std::string want;
    const char* why;
    // Last and defaulted, so only the resumed row has to give it.
    int64_t resumed = 0;
  } cases[] = {
      {29'000'000, 69'000'000, 2500, d + "  42% |" + Cells(16) + "| (29/69 MB, 12 MB/s) [2s:3s]", "under way"},
      {0, 69'000'000, 0, d + "   0% |" + Cells(0) + "| (0 B/69 MB, 0 B/s) [0s:0s]", "before the first byte"},
      {69'000'000, 69'000'000, 5000, d + " 100% |" + kFull + "| (69/69 MB, 14 MB/s) [5s]", "complete: elapsed alone"},
      {512'000, 69'000'000, 1000, d + "   0% |" + Cells(0) + "| (512 kB/69 MB, 512 kB/s) [1s:2m13s]",
       "units not shared, minutes left"},
      {8'100'000, 69'000'000, 1000, d + "  11% |" + Cells(4) + "| (8.1/69 MB, 8.1 MB/s) [1s:7s]",
       "one decimal below 10 of the unit"},
      {9, 1'500, 1000, d + "   0% |" + Cells(0) + "| (9 B/1.5 kB, 9 B/s) [1s:2m45s]",
       "bytes below 10 carry no decimal"},
      {8'100'000, -1, 0, "⠋ " + d + " (8.1 MB, 0 B/s) [0s]", "no total: spinner, first frame"},
      {8'100'000, -1, 250, "⠹ " + d + " (8.1 MB, 32 MB/s) [0s]", "third frame after 250 ms"},
      {8'100'000, -1, 990, "⠏ " + d + " (8.1 MB, 8.2 MB/s) [0s]", "last frame"},
      {8'100'000, -1, 1000, "⠋ " + d + " (8.1 MB, 8.1 MB/s) [1s]", "frames wrap around"},
      {1'000'000'000, -1, 3'725'000, "⠋ " + d + " (1.0 GB, 268 kB/s) [1h2m5s]", "hours"},
      // Was "(60/69 MB, 30 MB/s) [2s:0s]": the bytes found there counted as this run's.
      {60'000'000, 69'000'000, 2000, d + "  86% |" + Cells(34) + "| (60/69 MB, 5.0 MB/s) [2s:1s]",
       "resumed: the rate and the time left count only this run's bytes", 50'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The times left follow from the rows: 68,488,000 bytes at 512,000 a second is 133.7 s, cut to
    // 2m13s, and 1,491 bytes at 9 a second is 165.6 s, cut to 2m45s.
    EXPECT_EQ(RenderBar(c.bytes, c.total, milliseconds(c.elapsed_ms), d, 40, c.resumed), c.want);
  }
}

// On a narrow terminal the cells give way first, then the description;
// the line always stays narrower than the terminal, so it never wraps.
TEST(FitBar, ShortensTheCellsThenTheDescription) {
  const std::string d = "Downloading go1.22.3.linux-amd64.tar.gz";
  const auto width = [](const std::string& text) {
    size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  const milliseconds t(2500);
  const std::string full = RenderBar(29'000'000, 69'000'000, t, d);
  EXPECT_EQ(FitBar(29'000'000, 69'000'000, t, d, 0), full) << "unknown width";
  EXPECT_EQ(FitBar(29'000'000, 69'000'000, t, d, width(full) + 1), full) << "fits as it is";
  // Was "Do…  42% |" and all 40 cells: the label was what a person lost.
  const std::string eighty = FitBar(29'000'000, 69'000'000, t, d, 80);
  EXPECT_EQ(width(eighty), 79u);
  EXPECT_EQ(eighty, RenderBar(29'000'000, 69'000'000, t, d, 4)) << "the whole label, 4 cells";
  const std::string sixty = FitBar(29'000'000, 69'000'000, t, d, 60);
  EXPECT_EQ(width(sixty), 59u);
  EXPECT_TRUE(sixty.starts_with("Downloading go1.22.3.l…  42% ||")) << "no cells left: " << sixty;
  const std::string forty = FitBar(29'000'000, 69'000'000, t, d, 40);
  EXPECT_LT(width(forty), 40u) << forty;
  EXPECT_TRUE(forty.starts_with("Do…  42% ||")) << forty;
  EXPECT_TRUE(forty.ends_with("|| (29/69 MB, 12 MB/s) [2s:3s]")) << forty;
  // Without a total there are no cells: the description gives way at once.
  const std::string spinner = FitBar(29'000'000, -1, t, d, 40);
  EXPECT_LT(width(spinner), 40u) << spinner;
  EXPECT_NE(spinner.find("…"), std::string::npos) << spinner;
}

TEST(RenderSummary, GivesTheSizeTheTimeAndTheRate) {
  EXPECT_EQ(RenderSummary(69'000'000, milliseconds(5000), "Downloading go1.22.3.linux-amd64.tar.gz"),
            "Downloading go1.22.3.linux-amd64.tar.gz: 69 MB in 5s, 14 MB/s");
}

// A bar drawing into a temporary file on a clock the test moves.
class BarTest : public ::testing::Test {
 protected:
  void SetUp() override { out_ = std::tmpfile(); }
  void TearDown() override { std::fclose(out_); }

  ProgressBar Make(int64_t size) {
    // The default display is a terminal of unknown width, so lines are not shortened and can be
    // compared with RenderBar. The clock reads now_ through the fixture at every call.
    return ProgressBar(size, "d", "\n", out_, [this] { return now_; });
  }
  // What the bar wrote since the last call.
  std::string Drawn() {
    // Buffered output has to reach the file before its end is measured and read back.
    std::fflush(out_);
    const long end = std::ftell(out_);
    std::string text(static_cast<size_t>(end - read_), '\0');
    std::fseek(out_, read_, SEEK_SET);
    text.resize(std::fread(text.data(), 1, text.size(), out_));
    read_ = end;
    return text;
  }

  std::FILE* out_ = nullptr;
  long read_ = 0;
  // Starts away from zero, so a bar that took the clock's value for the elapsed time would show
  // 16m40s and fail.
  milliseconds now_{1'000'000};
};

TEST_F(BarTest, DrawsAtOnceThenThrottlesButNeverTheLastDraw) {
  ProgressBar bar = Make(1000);
  const std::string first = RenderBar(0, 1000, milliseconds(0), "d");
  // The first draw has no old line to blank, so a single carriage return comes before it.
  EXPECT_EQ(Drawn(), "\r" + first);

  now_ += milliseconds(10);
  ASSERT_TRUE(bar.Write("x", 100).ok());
  EXPECT_EQ(Drawn(), "") << "held back: 10 ms after the last draw";

  // 10 + 60 = 70 ms since the last draw passes the 65 ms interval. The line shows 200 bytes, so
  // the 100 held back earlier were counted.
  now_ += milliseconds(60);
  ASSERT_TRUE(bar.Add(100).ok());
  // The byte size can stand for the width here, because a bar at 0% has no filled cells and is
  // plain ASCII.
  EXPECT_EQ(Drawn(), "\r" + std::string(first.size(), ' ') + "\r" + RenderBar(200, 1000, milliseconds(70), "d"))
      << "70 ms after: redrawn over a blanked line";

  now_ += milliseconds(1);
  ASSERT_TRUE(bar.Add(800).ok());
  // Blanked by columns, not bytes: each of the 8 cells drawn is 3 bytes wide.
  const std::string second = RenderBar(200, 1000, milliseconds(70), "d");
  EXPECT_EQ(Drawn(),
            "\r" + std::string(second.size() - 8 * 2, ' ') + "\r" + RenderBar(1000, 1000, milliseconds(71), "d") + "\n")
      << "the completing draw is not held back, and the finish text follows";

  // Well past the redraw interval, so only the finished state can keep Add(0) and Finish silent.
  now_ += milliseconds(500);
  ASSERT_TRUE(bar.Add(0).ok());
  ASSERT_TRUE(bar.Finish().ok());
  EXPECT_EQ(Drawn(), "") << "nothing after the finish text";
}

TEST_F(BarTest, RefusesBytesPastTheTotal) {
  ProgressBar bar = Make(10);
  ASSERT_TRUE(bar.Add(8).ok());
  const errorx::Status status = bar.Add(3);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Text(), "progress bar: 3 more bytes would pass the total of 10");
  EXPECT_EQ(bar.bytes(), 8);
  // 8 + 2 reaches the total exactly, which works only if the refused 3 bytes were not counted.
  EXPECT_TRUE(bar.Add(2).ok());
}

TEST_F(BarTest, FinishEndsTheLineOfAnUnknownTotal) {
  ProgressBar bar = Make(-1);
  Drawn();
  now_ += milliseconds(100);
  ASSERT_TRUE(bar.Add(5000).ok());
  Drawn();
  // The clock has not moved since the last draw, so this also shows that Finish ignores the redraw
  // interval.
  ASSERT_TRUE(bar.Finish().ok());
  const std::string drawn = Drawn();
  EXPECT_TRUE(drawn.ends_with(RenderBar(5000, -1, milliseconds(100), "d") + "\n")) << drawn;
  ASSERT_TRUE(bar.Finish().ok());
  EXPECT_EQ(Drawn(), "") << "a second Finish writes nothing";
}

// Where nobody watches (a log, a pipe), there are no redraw frames: only
// the summary line at the end, for a known total and an unknown one alike.
TEST_F(BarTest, ElsewhereOnlyTheSummaryLine) {
  for (const int64_t total : {int64_t{1000}, int64_t{-1}}) {
    SCOPED_TRACE(total);
    ProgressBar bar(
        total, "d", "\n", out_, [this] { return now_; }, BarDisplay{false, 0});
    for (int i = 0; i < 10; ++i) {
      now_ += milliseconds(100);
      ASSERT_TRUE(bar.Add(100).ok());
    }
    // With the known total the tenth Add has already printed the line and this adds nothing; with
    // the unknown total this call prints it.
    ASSERT_TRUE(bar.Finish().ok());
    // Both rounds expect 1000 ms although now_ runs on, since each bar takes its start when it is
    // made.
    EXPECT_EQ(Drawn(), RenderSummary(1000, milliseconds(1000), "d") + "\n");
  }
}

// A resumed transfer's bar counts the bytes found there for its progress,
// not for its rate: the redraws and the summary alike.
TEST_F(BarTest, AResumedTransferRatesOnlyItsOwnBytes) {
  ProgressBar bar = Make(1000);
  ASSERT_TRUE(bar.Resume(600).ok());
  now_ += milliseconds(1000);
  ASSERT_TRUE(bar.Add(100).ok());
  // 100 new bytes in one second give 100 B/s; with the 600 resumed bytes counted it would be 700
  // B/s.
  EXPECT_TRUE(Drawn().ends_with(RenderBar(700, 1000, milliseconds(1000), "d", 40, 600)));
  EXPECT_EQ(bar.bytes(), 700);

  ProgressBar unwatched(
      1000, "d", "\n", out_, [this] { return now_; }, BarDisplay{false, 0});
  ASSERT_TRUE(unwatched.Resume(600).ok());
  now_ += milliseconds(2000);
  ASSERT_TRUE(unwatched.Add(400).ok());
  // 400 bytes in 2 s give 200 B/s, where all 1000 would give 500. The size still covers the whole
  // file.
  EXPECT_EQ(Drawn(), "d: 1.0 kB in 2s, 200 B/s\n");
}

// Ctrl-C ends the line as it stands: a last draw would cover the ^C that
// the terminal echoed and print a completion that never came.
TEST_F(BarTest, AbandonEndsTheLineWithoutDrawing) {
  ProgressBar bar = Make(1000);
  now_ += milliseconds(100);
  ASSERT_TRUE(bar.Add(300).ok());
  Drawn();
  now_ += milliseconds(100);
  ASSERT_TRUE(bar.Abandon().ok());
  EXPECT_EQ(Drawn(), "\n");
  ASSERT_TRUE(bar.Finish().ok());
  ASSERT_TRUE(bar.Add(100).ok());
  EXPECT_EQ(Drawn(), "") << "nothing after it";

  ProgressBar unwatched(
      1000, "d", "\n", out_, [this] { return now_; }, BarDisplay{false, 0});
  ASSERT_TRUE(unwatched.Add(300).ok());
  ASSERT_TRUE(unwatched.Abandon().ok());
  EXPECT_EQ(Drawn(), "") << "no summary of a stopped transfer";
}

TEST_F(BarTest, ReportsAFailedDraw) {
  // A stream opened for reading refuses writes, so the draw in the constructor already fails.
  std::FILE* closed_for_writing = std::fopen("/dev/null", "r");
  ProgressBar bar(100, "d", "\n", closed_for_writing, [this] { return now_; });
  // One byte with no time passed would not draw by itself, so the error seen here is the one kept
  // from the first draw.
  EXPECT_FALSE(bar.Add(1).ok());
  std::fclose(closed_for_writing);
}

}  // namespace
}  // namespace kelp::download
