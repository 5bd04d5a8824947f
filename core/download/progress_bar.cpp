/*
 * Shows the progress of a transfer as one line that is redrawn in place on a terminal, or as a
 * single summary once it completes elsewhere. Add counts the bytes and limits how often Draw runs;
 * Draw asks FitBar for a line that suits the terminal's width, and FitBar shortens what RenderBar
 * produces. Bytes passed to Resume count towards the total but not towards the speed. Once
 * finished_ is set, by completion or by Abandon, no more bytes are counted.
 */
#include "core/download/progress_bar.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/helper/tipf.hpp"
#include "core/platform/terminal.hpp"

namespace kelp::download {

using errorx::Plainf;
using errorx::Sprintf;
using errorx::Status;
using std::chrono::milliseconds;

namespace {

constexpr int kCells = 40;
// The shortest time between two draws brought about by Add; completion draws regardless of it.
constexpr milliseconds kRedrawInterval{65};
constexpr milliseconds kSpinnerStep{100};
constexpr const char* kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
// The units' sizes, each exact in a double.
constexpr double kUnitSizes[] = {1, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18};

struct Quantity {
  std::string number;
  std::string unit;
};

// Decimal units; one decimal place for 10 B and more when below 10 of the
// unit, none otherwise.
Quantity Humanize(double bytes) {
  // A speed can have a fraction, which is cut off here: 9.7 gives "9 B".
  if (bytes < 10) return {Sprintf("%d", static_cast<int>(bytes)), kUnits[0]};
  // The largest unit not above the count, by comparison rather than by log,
  // so that kelp needs no libm (see FormatSize).
  int exponent = 0;
  while (exponent < 6 && bytes >= kUnitSizes[exponent + 1]) ++exponent;
  // Rounds half up to one decimal: 1,250,000 bytes are 1.25 MB and become 1.3. The format is
  // chosen from the rounded value, so 9,960,000 bytes print as "10 MB" and not "10.0 MB".
  const double value = std::floor(bytes / kUnitSizes[exponent] * 10 + 0.5) / 10;
  return {Sprintf(value < 10 ? "%.1f" : "%.0f", value), kUnits[exponent]};
}

std::string Bytes(double bytes) {
  const Quantity q = Humanize(bytes);
  return q.number + " " + q.unit;
}

// "29/69 MB" when both share a unit, "512 kB/69 MB" when not.
std::string BytesOf(int64_t bytes, int64_t total) {
  const Quantity done = Humanize(static_cast<double>(bytes));
  const Quantity all = Humanize(static_cast<double>(total));
  if (done.unit == all.unit) return done.number + "/" + all.number + " " + all.unit;
  return done.number + " " + done.unit + "/" + all.number + " " + all.unit;
}

// Whole seconds, with minutes and hours past them: 5s, 2m13s, 1h0m4s.
std::string Duration(double seconds) {
  const auto whole = static_cast<int64_t>(seconds);
  if (whole < 60) return Sprintf("%llds", static_cast<long long>(whole));
  if (whole < 3600)
    return Sprintf("%lldm%llds", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
  // The minutes are taken modulo 60 after the hours are split off: 3604 seconds are 60 whole
  // minutes, which leaves 1h0m4s.
  return Sprintf("%lldh%lldm%llds", static_cast<long long>(whole / 3600), static_cast<long long>(whole / 60 % 60),
                 static_cast<long long>(whole % 60));
}

std::string Cells(int64_t bytes, int64_t total, int count) {
  // Integer division rounds down, so the last cell fills only when all bytes are there: 29 of 69
  // MB over 40 cells fills 16. A total of zero counts as full and avoids dividing by zero.
  const int64_t filled = total > 0 ? bytes * count / total : count;
  std::string cells;
  for (int64_t i = 0; i < count; ++i) cells += i < filled ? "█" : " ";
  return cells;
}

std::string Prefix(const std::string& description) { return description.empty() ? "" : description + " "; }

// Display width: every code point of the bar takes one column.
size_t Width(const std::string& text) {
  size_t width = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the three bytes
  // of "█" add one column.
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// The first `width` code points of text.
std::string Head(const std::string& text, size_t width) {
  size_t taken = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Cuts only where a new character begins, so none is split: two code points of "héllo" give
    // the three bytes of "hé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && taken++ == width) return text.substr(0, i);
  }
  return text;
}

}  // namespace

std::string FitBar(int64_t bytes, int64_t total, milliseconds elapsed, const std::string& description, size_t columns,
                   int64_t resumed) {
  std::string line = RenderBar(bytes, total, elapsed, description, kCells, resumed);
  // Zero columns means that the width is unknown and nothing is shortened. Otherwise the line must
  // stay below the width, which leaves the last column free.
  if (columns == 0 || Width(line) < columns) return line;
  // The label says what is downloading; the cells only repeat the
  // percentage beside them, so they give way first.
  int cells = kCells;
  if (total >= 0) {
    // A line of 90 in 80 columns is 11 over, so 29 cells remain and the line takes 79. The spinner
    // line has no cells and goes straight to shortening the label.
    const size_t over = Width(line) - columns + 1;
    cells = over >= kCells ? 0 : kCells - static_cast<int>(over);
    line = RenderBar(bytes, total, elapsed, description, cells, resumed);
    if (Width(line) < columns) return line;
  }
  // Measured again on the line with fewer cells. The extra 1 taken from the label makes room for
  // the ellipsis: a label of 20 that is 5 over keeps 14 characters and ends up 15 wide. When too
  // little would remain, the label is dropped whole.
  const size_t over = Width(line) - columns + 1;
  const size_t kept = Width(description) > over + 1 ? Width(description) - over - 1 : 0;
  return RenderBar(bytes, total, elapsed, kept > 0 ? Head(description, kept) + "…" : "", cells, resumed);
}

namespace {

// Bytes a second of this run's own bytes.
double Rate(int64_t bytes, int64_t resumed, double seconds) {
  // Resumed bytes took no time in this run: 60 MB after 10 seconds, 40 MB of them resumed, is 2
  // MB/s. The first draw can come at zero seconds, hence the guard.
  return seconds > 0 ? static_cast<double>(bytes - resumed) / seconds : 0;
}

}  // namespace

std::string RenderSummary(int64_t bytes, milliseconds elapsed, const std::string& description, int64_t resumed) {
  const double seconds = static_cast<double>(elapsed.count()) / 1000;
  const double rate = Rate(bytes, resumed, seconds);
  return Sprintf("%s: %s in %s, %s/s", description.c_str(), Bytes(static_cast<double>(bytes)).c_str(),
                 Duration(seconds).c_str(), Bytes(rate).c_str());
}

std::string RenderBar(int64_t bytes, int64_t total, milliseconds elapsed, const std::string& description, int cells,
                      int64_t resumed) {
  const double seconds = static_cast<double>(elapsed.count()) / 1000;
  const double rate = Rate(bytes, resumed, seconds);
  const std::string speed = Bytes(rate) + "/s";
  // A negative total means that the size is unknown, so there is no percentage or remaining time,
  // only a spinner.
  if (total < 0) {
    // Dividing two durations gives a plain count: 250 ms is step 2, the third frame, and the
    // frames repeat after the last one.
    const char* frame = kFrames[elapsed / kSpinnerStep % std::size(kFrames)];
    return Sprintf("%s %s(%s, %s) [%s]", frame, Prefix(description).c_str(), Bytes(static_cast<double>(bytes)).c_str(),
                   speed.c_str(), Duration(seconds).c_str());
  }
  const int64_t percent = total > 0 ? bytes * 100 / total : 100;
  std::string times = Duration(seconds);
  // The remaining time follows the average speed so far: 40 of 100 MB in 2 seconds is 20 MB/s,
  // which leaves 3 seconds and shows "2s:3s". With no speed yet it shows 0s.
  if (bytes < total) times += ":" + Duration(rate > 0 ? static_cast<double>(total - bytes) / rate : 0);
  // The right-aligned percentage keeps its own distance from the description.
  return Sprintf("%s%4lld%% |%s| (%s, %s) [%s]", description.c_str(), static_cast<long long>(percent),
                 Cells(bytes, total, cells).c_str(), BytesOf(bytes, total).c_str(), speed.c_str(), times.c_str());
}

ProgressBar::ProgressBar(int64_t size, std::string description, std::string finish, std::FILE* out, Clock clock,
                         BarDisplay display)
    : total_(size),
      description_(std::move(description)),
      finish_(std::move(finish)),
      out_(out),
      clock_(std::move(clock)),
      start_(clock_()),
      display_(display) {
  // A constructor cannot return a Status, so a failed first draw is kept and every later Add
  // returns it.
  first_draw_ = Draw();
}

Status ProgressBar::Write(const void*, size_t size) { return Add(size); }

Status ProgressBar::Add(size_t size) {
  if (!first_draw_.ok()) return first_draw_;
  // Checked before anything changes, so a refused piece leaves the count as it was.
  if (total_ >= 0 && static_cast<uint64_t>(bytes_) + size > static_cast<uint64_t>(total_))
    return Plainf("progress bar: %zu more bytes would pass the total of %lld", size, static_cast<long long>(total_));
  if (finished_) return {};
  bytes_ += static_cast<int64_t>(size);
  // A piece of zero bytes does not complete a bar whose total is zero; that takes a call to
  // Finish.
  if (total_ >= 0 && bytes_ == total_ && size > 0) return Complete();
  if (clock_() - last_draw_ < kRedrawInterval) return {};
  return Draw();
}

Status ProgressBar::Resume(size_t size) {
  // Set first, so that a draw the bytes bring about already leaves them out.
  const int64_t before = resumed_;
  // Everything counted up to this point leaves the speed, not just this piece: with 10 bytes
  // counted and 40 resumed, the mark stands at 50.
  resumed_ = bytes_ + static_cast<int64_t>(size);
  Status added = Add(size);
  if (!added.ok()) resumed_ = before;
  return added;
}

Status ProgressBar::Finish() {
  // Add completes the bar by itself on reaching the total, so this check keeps the closing text
  // from being printed twice.
  if (finished_) return {};
  return Complete();
}

Status ProgressBar::Abandon() {
  if (finished_) return {};
  finished_ = true;
  // The line break only serves to move the cursor off a drawn bar; the closing text is left out
  // because the transfer did not complete.
  if (!display_.terminal || drawn_width_ == 0) return {};
  if (!helper::ConsoleWrite(out_, "\n")) return Plainf("write progress bar: %s", std::strerror(errno));
  return {};
}

Status ProgressBar::Complete() {
  // Set before any output, so a failed write is not tried again by a later Finish.
  finished_ = true;
  if (!display_.terminal) {
    const std::string line = RenderSummary(bytes_, clock_() - start_, description_, resumed_) + finish_;
    if (!helper::ConsoleWrite(out_, line)) return Plainf("write progress bar: %s", std::strerror(errno));
    return {};
  }
  // Draws without regard to the interval, or the line could stop short of 100%.
  KELP_TRY(Draw());
  if (!helper::ConsoleWrite(out_, finish_)) return Plainf("write progress bar: %s", std::strerror(errno));
  return {};
}

// A carriage return, the old line blanked, the new one drawn; nothing where
// nobody watches.
Status ProgressBar::Draw() {
  // Noted even when nothing is drawn, so that the interval in Add works the same without a
  // terminal.
  last_draw_ = clock_();
  if (!display_.terminal) return {};
  const std::string line = FitBar(bytes_, total_, last_draw_ - start_, description_, display_.columns, resumed_);
  std::string text = "\r";
  // The new line can be shorter than the old one and would leave its tail standing. The width is
  // in columns, not bytes, to match the spaces.
  if (drawn_width_ > 0) text += std::string(drawn_width_, ' ') + "\r";
  text += line;
  drawn_width_ = Width(line);
  if (!helper::ConsoleWrite(out_, text)) return Plainf("write progress bar: %s", std::strerror(errno));
  return {};
}

ProgressBar DownloadProcessBar(int64_t size, const std::string& description, const std::string& finish) {
  BarDisplay display;
  display.terminal = platform::IsTerminal(stdout);
  // When the width cannot be determined, the display keeps its default number of columns.
  if (const int columns = platform::TerminalColumns(stdout); columns > 0)
    display.columns = static_cast<size_t>(columns);
  // The steady clock keeps the elapsed time and speed right when the system time is changed during
  // a transfer.
  return ProgressBar(
      size, description, finish, stdout,
      [] { return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()); },
      display);
}

}  // namespace kelp::download
