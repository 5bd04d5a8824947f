#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/net/abi_error.hpp"
#include "core/net/module_parts.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

namespace json = simdjson::ondemand;
using simdjson::error_code;

static_assert(KELP_NET_JSON_PADDING >= simdjson::SIMDJSON_PADDING);

// A reader error with the key whose value it met, so that a bad field can be
// found in a large index.
struct ReadError {
  error_code code = simdjson::SUCCESS;
  std::string key;

  std::string Text() const {
    const char* message = simdjson::error_message(code);
    return key.empty() ? message : errorx::Sprintf("field \"%s\": %s", key.c_str(), message);
  }
};

// The texts of one release, each ending in a NUL, kept in one buffer that is
// reused from release to release: an index of thousands of files then costs
// almost no allocation. Fields are offsets into it.
class TextArena {
 public:
  static constexpr size_t kAbsent = 0;  // offset of the empty text

  void Reset() { text_.assign(1, '\0'); }
  size_t Add(std::string_view text) {
    const size_t at = text_.size();
    text_.append(text);
    text_ += '\0';
    return at;
  }
  const char* At(size_t offset) const { return text_.c_str() + offset; }

 private:
  std::string text_ = std::string(1, '\0');
};

struct FileRecord {
  size_t filename = TextArena::kAbsent, os = TextArena::kAbsent, arch = TextArena::kAbsent,
         version = TextArena::kAbsent, sha256 = TextArena::kAbsent, kind = TextArena::kAbsent;
  uint64_t size = 0;
};

bool HasBackslash(std::string_view text) { return text.find('\\') != std::string_view::npos; }

// A string value as it stands in the document, without its quotes, when it
// has no escapes; otherwise unescaped by the reader. A null leaves the field
// as it was, as an absent key does.
error_code ReadString(json::value value, TextArena& arena, size_t& out) {
  const std::string_view token = value.raw_json_token();
  const size_t end = token.find_last_not_of(" \t\r\n");
  if (end != std::string_view::npos && token.compare(0, end + 1, "null") == 0) return simdjson::SUCCESS;
  if (token.empty() || token[0] != '"' || end == 0 || token[end] != '"') return simdjson::INCORRECT_TYPE;
  std::string_view text = token.substr(1, end - 1);
  if (HasBackslash(text)) {
    if (auto e = value.get_string().get(text)) return e;
  }
  out = arena.Add(text);
  return simdjson::SUCCESS;
}

error_code IsNull(json::value& value, bool& null) { return value.is_null().get(null); }

// The value's own type first, as nearly every value has it; a null leaves
// the field as it was, and any other type is the reader's error.
error_code ReadBool(json::value value, bool& out) {
  const error_code e = value.get_bool().get(out);
  bool null = false;
  if (e == simdjson::INCORRECT_TYPE && !IsNull(value, null) && null) return simdjson::SUCCESS;
  return e;
}

error_code ReadSize(json::value value, uint64_t& out) {
  const error_code e = value.get_uint64().get(out);
  bool null = false;
  if (e == simdjson::INCORRECT_TYPE && !IsNull(value, null) && null) return simdjson::SUCCESS;
  return e;
}

error_code ReadFileField(std::string_view key, json::value value, TextArena& arena, FileRecord& file) {
  if (key == "filename") return ReadString(value, arena, file.filename);
  if (key == "os") return ReadString(value, arena, file.os);
  if (key == "arch") return ReadString(value, arena, file.arch);
  if (key == "version") return ReadString(value, arena, file.version);
  if (key == "sha256") return ReadString(value, arena, file.sha256);
  if (key == "size") return ReadSize(value, file.size);
  if (key == "kind") return ReadString(value, arena, file.kind);
  return simdjson::SUCCESS;
}

// A key as it stands in the document when it has no escapes (it then ends
// at the first quote), else unescaped by the reader.
error_code ReadKey(json::field& field, std::string_view& key) {
  const char* raw = field.key().raw();
  size_t length = 0;
  while (raw[length] != '"' && raw[length] != '\\') ++length;
  if (raw[length] == '"') {
    key = std::string_view(raw, length);
    return simdjson::SUCCESS;
  }
  return field.unescaped_key().get(key);
}

// Walks objects field by field: keys may come in any order, unknown ones are
// skipped, and a repeated key's last value wins.
template <typename OnField>
ReadError ReadObject(json::value value, OnField&& on_field) {
  json::object object;
  if (auto e = value.get_object().get(object)) return {e, {}};
  for (auto item : object) {
    json::field field;
    if (auto e = std::move(item).get(field)) return {e, {}};
    std::string_view key;
    if (auto e = ReadKey(field, key)) return {e, {}};
    if (auto e = on_field(key, field.value())) return {e, std::string(key)};
  }
  return {};
}

class IndexReader {
 public:
  IndexReader(void* context, void (*on_file)(void*, const kelp_index_file*)) : context_(context), on_file_(on_file) {}

  // Reads the release array; the files of each release go out once the
  // release is read whole, since its version and stable flag may follow them.
  ReadError Read(simdjson::padded_string_view text) {
    json::parser parser;
    json::document document;
    if (auto e = parser.iterate(text).get(document)) return {e, {}};
    // Asking for the type first reports text that is no JSON at all (an
    // HTML error page) as the structure error it is, not as a wrong type.
    json::json_type type;
    if (auto e = document.type().get(type)) return {e, {}};
    json::array releases;
    if (auto e = document.get_array().get(releases)) return {e, {}};
    for (auto release : releases) {
      json::value value;
      if (auto e = release.get(value)) return {e, {}};
      if (ReadError error = ReadRelease(value); error.code) return error;
    }
    return {};
  }

  size_t emitted() const { return emitted_; }

 private:
  ReadError ReadRelease(json::value value) {
    arena_.Reset();
    files_.clear();
    size_t version = TextArena::kAbsent;
    bool stable = false;
    ReadError nested;
    ReadError error = ReadObject(value, [&](std::string_view key, json::value item) -> error_code {
      if (key == "version") return ReadString(item, arena_, version);
      if (key == "stable") return ReadBool(item, stable);
      if (key == "files") {
        nested = ReadFiles(item);
        return nested.code;
      }
      return simdjson::SUCCESS;
    });
    if (nested.code) return nested;
    if (error.code) return error;
    for (const FileRecord& file : files_) Emit(version, stable, file);
    return {};
  }

  ReadError ReadFiles(json::value value) {
    bool null = false;
    if (auto e = IsNull(value, null); e || null) return {e, "files"};
    json::array array;
    if (auto e = value.get_array().get(array)) return {e, "files"};
    for (auto element : array) {
      json::value item;
      if (auto e = element.get(item)) return {e, "files"};
      FileRecord file;
      ReadError error = ReadObject(
          item, [&](std::string_view key, json::value field) { return ReadFileField(key, field, arena_, file); });
      if (error.code) return error;
      files_.push_back(file);
    }
    return {};
  }

  void Emit(size_t release, bool stable, const FileRecord& file) {
    const kelp_index_file out = {
        arena_.At(release),   stable ? 1 : 0,          arena_.At(file.filename), arena_.At(file.os),
        arena_.At(file.arch), arena_.At(file.version), arena_.At(file.sha256),   file.size,
        arena_.At(file.kind)};
    on_file_(context_, &out);
    ++emitted_;
  }

  void* context_;
  void (*on_file_)(void*, const kelp_index_file*);
  TextArena arena_;
  std::vector<FileRecord> files_;
  size_t emitted_ = 0;
};

// Where the first JSON array or object of text ends, or size when it never
// does (or text starts with anything else).
size_t FirstValueEnd(const char* text, size_t size) {
  size_t i = 0;
  while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i == size || (text[i] != '[' && text[i] != '{')) return size;
  int depth = 0;
  bool in_string = false;
  for (; i < size; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
  }
  return size;
}

int Parse(const char* text, size_t size, void* context, void (*on_file)(void*, const kelp_index_file*), char** error) {
  const size_t capacity = size + KELP_NET_JSON_PADDING;
  IndexReader reader(context, on_file);
  ReadError result = reader.Read(simdjson::padded_string_view(text, size, capacity));
  // The reader checks the whole input before the first release (balanced
  // brackets, UTF-8), so content after the first value, which is never
  // read, can fail it. Then only that value is read again.
  if (result.code && reader.emitted() == 0) {
    const size_t end = FirstValueEnd(text, size);
    if (end < size) {
      IndexReader again(context, on_file);
      result = again.Read(simdjson::padded_string_view(text, end, capacity));
    }
  }
  return result.code ? Fail(error, result.Text()) : 0;
}

}  // namespace

int ParseIndex(const char* json, size_t size, void* context, void (*on_file)(void* context, const kelp_index_file*),
               char** error) {
  return Guarded(error, [&] { return Parse(json, size, context, on_file, error); });
}

}  // namespace kelp::net_module
