// The index reader built on simdjson's DOM parser, which the fuzz target
// holds the module's own reader against.
#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/index_oracle.hpp"

#include "core/module/abi_error.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::fuzz {

using net_module::Fail;
using net_module::Guarded;

namespace {

namespace dom = simdjson::dom;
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

// A file's texts point into the parsed document, which outlives the walk.
struct FileRecord {
  kelp_index_text filename = {"", 0};
  kelp_index_text os = {"", 0};
  kelp_index_text arch = {"", 0};
  kelp_index_text version = {"", 0};
  kelp_index_text sha256 = {"", 0};
  kelp_index_text kind = {"", 0};
  uint64_t size = 0;
};

// A string value; a null leaves the field as it was, as an absent key does.
error_code ReadString(dom::element value, kelp_index_text& out) {
  if (value.is_null()) return simdjson::SUCCESS;
  std::string_view text;
  if (auto e = value.get_string().get(text)) return e;
  out = {text.data(), text.size()};
  return simdjson::SUCCESS;
}

error_code ReadBool(dom::element value, bool& out) {
  if (value.is_null()) return simdjson::SUCCESS;
  return value.get_bool().get(out);
}

error_code ReadSize(dom::element value, uint64_t& out) {
  if (value.is_null()) return simdjson::SUCCESS;
  return value.get_uint64().get(out);
}

error_code ReadFileField(std::string_view key, dom::element value, FileRecord& file) {
  if (key == "filename") return ReadString(value, file.filename);
  if (key == "os") return ReadString(value, file.os);
  if (key == "arch") return ReadString(value, file.arch);
  if (key == "version") return ReadString(value, file.version);
  if (key == "sha256") return ReadString(value, file.sha256);
  if (key == "size") return ReadSize(value, file.size);
  if (key == "kind") return ReadString(value, file.kind);
  return simdjson::SUCCESS;
}

// Walks objects field by field: keys may come in any order, unknown ones are
// skipped, and a repeated key's last value wins.
template <typename OnField>
ReadError ReadObject(dom::element value, OnField&& on_field) {
  dom::object object;
  if (auto e = value.get_object().get(object)) return {e, {}};
  for (const dom::key_value_pair field : object) {
    if (auto e = on_field(field.key, field.value)) return {e, std::string(field.key)};
  }
  return {};
}

class IndexReader {
 public:
  IndexReader(void* context, void (*on_file)(void*, const kelp_index_file*)) : context_(context), on_file_(on_file) {}

  // Reads the release array; the files of each release go out once the
  // release is read whole, since its version and stable flag may follow them.
  ReadError Read(const char* text, size_t size) {
    dom::element document;
    if (auto e = parser_.parse(text, size, false).get(document)) return {e, {}};
    dom::array releases;
    if (auto e = document.get_array().get(releases)) return {e, {}};
    for (const dom::element release : releases) {
      if (ReadError error = ReadRelease(release); error.code) return error;
    }
    return {};
  }

  size_t emitted() const { return emitted_; }

 private:
  ReadError ReadRelease(dom::element value) {
    files_.clear();
    kelp_index_text version = {"", 0};
    bool stable = false;
    ReadError nested;
    ReadError error = ReadObject(value, [&](std::string_view key, dom::element item) -> error_code {
      if (key == "version") return ReadString(item, version);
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

  ReadError ReadFiles(dom::element value) {
    if (value.is_null()) return {};
    dom::array array;
    if (auto e = value.get_array().get(array)) return {e, "files"};
    for (const dom::element item : array) {
      FileRecord file;
      ReadError error =
          ReadObject(item, [&](std::string_view key, dom::element field) { return ReadFileField(key, field, file); });
      if (error.code) return error;
      files_.push_back(file);
    }
    return {};
  }

  void Emit(const kelp_index_text& release, bool stable, const FileRecord& file) {
    const kelp_index_file out = {release,      stable ? 1 : 0, file.filename, file.os,  file.arch,
                                 file.version, file.sha256,    file.size,     file.kind};
    on_file_(context_, &out);
    ++emitted_;
  }

  void* context_;
  void (*on_file_)(void*, const kelp_index_file*);
  dom::parser parser_;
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
  IndexReader reader(context, on_file);
  ReadError result = reader.Read(text, size);
  // The reader checks the whole input before the first release (balanced
  // brackets, UTF-8, nothing after the value), so content after the first
  // value, which is never read, can fail it. Then only that value is read
  // again.
  if (result.code && reader.emitted() == 0) {
    const size_t end = FirstValueEnd(text, size);
    if (end < size) {
      IndexReader again(context, on_file);
      result = again.Read(text, end);
    }
  }
  return result.code ? Fail(error, result.Text()) : 0;
}

}  // namespace

int OracleParseIndex(const char* json, size_t size, void* context,
                     void (*on_file)(void* context, const kelp_index_file*), char** error) {
  return Guarded(error, [&] { return Parse(json, size, context, on_file, error); });
}

}  // namespace kelp::fuzz
