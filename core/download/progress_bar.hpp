#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::download {

// One drawing of the download bar, without the carriage return: after
// `bytes` of `total` (-1 when unknown) at `elapsed` since the start. With a
// total: description, percentage, 40 cells, "(29/69 MB, 12 MB/s)" and
// "[2s:3s]" (elapsed:left), or "[5s]" once complete. Without: a spinner
// frame (one step per 100 ms), description, "(8.1 MB, 2.0 MB/s)", "[4s]".
// The first `resumed` of the bytes were there before the transfer began:
// they count for the progress, never for the rate or the time left.
std::string RenderBar(int64_t bytes, int64_t total, std::chrono::milliseconds elapsed, const std::string& description,
                      int cells = 40, int64_t resumed = 0);

// The same drawing fitted into fewer than `columns` columns (0: any width):
// the cells give way first, then the description is shortened, with "…".
std::string FitBar(int64_t bytes, int64_t total, std::chrono::milliseconds elapsed, const std::string& description,
                   size_t columns, int64_t resumed = 0);

// The one line a bar that nobody watches prints at its end: the
// description, the size, the time and the rate ("...: 69 MB in 5s, 14 MB/s"),
// the rate of the bytes after the first `resumed`.
std::string RenderSummary(int64_t bytes, std::chrono::milliseconds elapsed, const std::string& description,
                          int64_t resumed = 0);

// Where a bar draws: a terminal of some width (0: unknown) is redrawn in
// place; anything else gets the closing summary line alone.
struct BarDisplay {
  bool terminal = true;
  size_t columns = 0;
};

// A console progress bar for one transfer, which is also the byte sink the
// transfer writes into. It draws itself at once, then redraws in place at
// most every 65 ms, except that the draw that completes a known total is
// never held back; the finish text follows that draw.
class ProgressBar {
 public:
  // Milliseconds since some fixed point; steady.
  using Clock = std::function<std::chrono::milliseconds()>;

  ProgressBar(int64_t size, std::string description, std::string finish, std::FILE* out, Clock clock,
              BarDisplay display = {});

  // Advances by size bytes. Fails when the bytes would pass a known total
  // (nothing is counted then) or when drawing fails.
  errorx::Status Write(const void* data, size_t size);
  errorx::Status Add(size_t size);
  // Counts the bytes that a resumed transfer found already there: progress
  // made before this run, so not part of its rate.
  errorx::Status Resume(size_t size);
  // Ends the bar's line when the transfer is over: a last draw and the finish
  // text, unless completing the total did both already. Needed when the total
  // is unknown.
  errorx::Status Finish();
  // Ends the bar's line when the transfer was stopped (Ctrl-C): the line
  // stays as last drawn, no draw and no finish text follow, and where
  // nobody watches nothing is written.
  errorx::Status Abandon();

  int64_t bytes() const { return bytes_; }

 private:
  errorx::Status Draw();
  errorx::Status Complete();

  int64_t total_;
  std::string description_;
  std::string finish_;
  std::FILE* out_;
  Clock clock_;
  std::chrono::milliseconds start_;
  std::chrono::milliseconds last_draw_{};
  int64_t bytes_ = 0;
  int64_t resumed_ = 0;
  size_t drawn_width_ = 0;
  bool finished_ = false;
  BarDisplay display_;
  errorx::Status first_draw_;
};

// The download's bar on standard output: `size` is the announced length or
// -1, `finish` is written unchanged when the bar completes. On a terminal it
// fits the terminal's width; elsewhere it prints its summary line alone.
ProgressBar DownloadProcessBar(int64_t size, const std::string& description, const std::string& finish);

}  // namespace kelp::download
