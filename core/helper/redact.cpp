#include "core/helper/redact.hpp"

#include <cctype>
#include <string_view>

namespace kelp::helper {
namespace {

constexpr std::string_view kMask = "xxxxx";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Where the user part of `url` (from `start`) ends at its "@", or npos. It
// ends at the last "@" of the authority: a password may hold an unescaped
// "@", a host never does. A password may also hold an unescaped "/", "?" or
// "#" (s3/cret): then the text before the first of those reads user:word,
// not host:port, and the user part ends at the last "@" of the whole text.
size_t UserPartEnd(std::string_view url, size_t start) {
  size_t authority_end = url.find_first_of("/?#", start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  const size_t at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at != std::string_view::npos && at >= start && at < authority_end) return at;
  if (authority_end == url.size()) return std::string_view::npos;
  const std::string_view head = url.substr(start, authority_end - start);
  const size_t colon = head.find(':');
  if (colon == std::string_view::npos || AllDigits(head.substr(colon + 1))) return std::string_view::npos;
  const size_t last = url.rfind('@');
  return last != std::string_view::npos && last > authority_end ? last : std::string_view::npos;
}

std::string Redact(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t at = UserPartEnd(url, start);
  if (at == std::string_view::npos || at == start) return std::string(url);
  // A user part without a password is often a token: it is hidden whole.
  const size_t colon = url.substr(start, at - start).find(':');
  const size_t hidden_from = colon == std::string_view::npos ? start : start + colon + 1;
  return std::string(url.substr(0, hidden_from)) + std::string(kMask) + std::string(url.substr(at));
}

bool IsSchemeByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }
bool EndsWord(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' || c == '`'; }

}  // namespace

std::string RedactURL(const std::string& url) { return Redact(url); }

std::string RedactText(const std::string& text) {
  std::string out;
  size_t copied = 0;
  size_t mark = text.find("://");
  while (mark != std::string::npos) {
    size_t begin = mark;
    while (begin > copied && IsSchemeByte(text[begin - 1])) --begin;
    size_t end = mark + 3;
    while (end < text.size() && !EndsWord(text[end])) ++end;
    if (begin < mark) {
      out.append(text, copied, begin - copied);
      out += Redact(std::string_view(text).substr(begin, end - begin));
      copied = end;
    }
    mark = text.find("://", end);
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace kelp::helper
