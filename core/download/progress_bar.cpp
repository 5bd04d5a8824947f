#include "core/download/progress_bar.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace kelp {

using errorx::Plainf;
using errorx::Sprintf;
using errorx::Status;
using std::chrono::milliseconds;

namespace {

constexpr int kCells = 40;
constexpr milliseconds kRedrawInterval{65};
constexpr milliseconds kSpinnerStep{100};
constexpr const char* kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};

struct Quantity {
  std::string number;
  std::string unit;
};

// Decimal units; one decimal place for 10 B and more when below 10 of the
// unit, none otherwise.
Quantity Humanize(double bytes) {
  if (bytes < 10) return {Sprintf("%d", static_cast<int>(bytes)), kUnits[0]};
  int exponent = static_cast<int>(std::floor(std::log(bytes) / std::log(1000.0)));
  exponent = std::min(exponent, static_cast<int>(std::size(kUnits)) - 1);
  const double value = std::floor(bytes / std::pow(1000.0, exponent) * 10 + 0.5) / 10;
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
  return Sprintf("%lldh%lldm%llds", static_cast<long long>(whole / 3600), static_cast<long long>(whole / 60 % 60),
                 static_cast<long long>(whole % 60));
}

std::string Cells(int64_t bytes, int64_t total) {
  const int64_t filled = total > 0 ? bytes * kCells / total : kCells;
  std::string cells;
  for (int64_t i = 0; i < kCells; ++i) cells += i < filled ? "█" : " ";
  return cells;
}

std::string Prefix(const std::string& description) { return description.empty() ? "" : description + " "; }

// Display width: every code point of the bar takes one column.
size_t Width(const std::string& text) {
  size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

}  // namespace

std::string RenderBar(int64_t bytes, int64_t total, milliseconds elapsed, const std::string& description) {
  const double seconds = static_cast<double>(elapsed.count()) / 1000;
  const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  const std::string speed = Bytes(rate) + "/s";
  if (total < 0) {
    const char* frame = kFrames[elapsed / kSpinnerStep % std::size(kFrames)];
    return Sprintf("%s %s(%s, %s) [%s]", frame, Prefix(description).c_str(), Bytes(static_cast<double>(bytes)).c_str(),
                   speed.c_str(), Duration(seconds).c_str());
  }
  const int64_t percent = total > 0 ? bytes * 100 / total : 100;
  std::string times = Duration(seconds);
  if (bytes < total) times += ":" + Duration(rate > 0 ? static_cast<double>(total - bytes) / rate : 0);
  // The right-aligned percentage keeps its own distance from the description.
  return Sprintf("%s%4lld%% |%s| (%s, %s) [%s]", description.c_str(), static_cast<long long>(percent),
                 Cells(bytes, total).c_str(), BytesOf(bytes, total).c_str(), speed.c_str(), times.c_str());
}

ProgressBar::ProgressBar(int64_t size, std::string description, std::string finish, std::FILE* out, Clock clock)
    : total_(size),
      description_(std::move(description)),
      finish_(std::move(finish)),
      out_(out),
      clock_(std::move(clock)),
      start_(clock_()) {
  first_draw_ = Draw();
}

Status ProgressBar::Write(const void*, size_t size) { return Add(size); }

Status ProgressBar::Add(size_t size) {
  if (!first_draw_.ok()) return first_draw_;
  if (total_ >= 0 && static_cast<uint64_t>(bytes_) + size > static_cast<uint64_t>(total_))
    return Plainf("progress bar: %zu more bytes would pass the total of %lld", size, static_cast<long long>(total_));
  if (finished_) return {};
  bytes_ += static_cast<int64_t>(size);
  if (total_ >= 0 && bytes_ == total_ && size > 0) return Complete();
  if (clock_() - last_draw_ < kRedrawInterval) return {};
  return Draw();
}

Status ProgressBar::Finish() {
  if (finished_) return {};
  return Complete();
}

Status ProgressBar::Complete() {
  finished_ = true;
  KELP_TRY(Draw());
  if (std::fwrite(finish_.data(), 1, finish_.size(), out_) != finish_.size() || std::fflush(out_) != 0)
    return Plainf("write progress bar: %s", std::strerror(errno));
  return {};
}

// A carriage return, the old line blanked, the new one drawn.
Status ProgressBar::Draw() {
  last_draw_ = clock_();
  const std::string line = RenderBar(bytes_, total_, last_draw_ - start_, description_);
  std::string text = "\r";
  if (drawn_width_ > 0) text += std::string(drawn_width_, ' ') + "\r";
  text += line;
  drawn_width_ = Width(line);
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0)
    return Plainf("write progress bar: %s", std::strerror(errno));
  return {};
}

ProgressBar DownloadProcessBar(int64_t size, const std::string& description, const std::string& finish) {
  return ProgressBar(size, description, finish, stdout, [] {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  });
}

}  // namespace kelp
