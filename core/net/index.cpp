#include <simdjson.h>

#include <string>
#include <vector>

#include "core/net/abi_error.hpp"
#include "core/net/module_parts.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

namespace json = simdjson::ondemand;
using simdjson::error_code;

struct FileRecord {
  std::string filename, os, arch, version, sha256, kind;
  uint64_t size = 0;
};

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

// A null value leaves a field as it was, as an absent key does.
error_code IsNull(json::value& value, bool& null) { return value.is_null().get(null); }

error_code ReadString(json::value value, std::string& out) {
  bool null = false;
  if (auto e = IsNull(value, null); e || null) return e;
  std::string_view text;
  if (auto e = value.get_string().get(text)) return e;
  out.assign(text);
  return simdjson::SUCCESS;
}

error_code ReadBool(json::value value, bool& out) {
  bool null = false;
  if (auto e = IsNull(value, null); e || null) return e;
  return value.get_bool().get(out);
}

error_code ReadSize(json::value value, uint64_t& out) {
  bool null = false;
  if (auto e = IsNull(value, null); e || null) return e;
  return value.get_uint64().get(out);
}

error_code ReadFileField(std::string_view key, json::value value, FileRecord& file) {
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
ReadError ReadObject(json::value value, OnField&& on_field) {
  json::object object;
  if (auto e = value.get_object().get(object)) return {e, {}};
  for (auto field : object) {
    std::string_view key;
    if (auto e = field.unescaped_key().get(key)) return {e, {}};
    json::value item;
    if (auto e = field.value().get(item)) return {e, std::string(key)};
    if (auto e = on_field(key, item)) return {e, std::string(key)};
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
    std::string version;
    bool stable = false;
    std::vector<FileRecord> files;
    ReadError nested;
    ReadError error = ReadObject(value, [&](std::string_view key, json::value item) -> error_code {
      if (key == "version") return ReadString(item, version);
      if (key == "stable") return ReadBool(item, stable);
      if (key == "files") {
        nested = ReadFiles(item, files);
        return nested.code;
      }
      return simdjson::SUCCESS;
    });
    if (nested.code) return nested;
    if (error.code) return error;
    for (const FileRecord& file : files) Emit(version, stable, file);
    return {};
  }

  ReadError ReadFiles(json::value value, std::vector<FileRecord>& files) {
    bool null = false;
    if (auto e = IsNull(value, null); e || null) return {e, "files"};
    json::array array;
    if (auto e = value.get_array().get(array)) return {e, "files"};
    for (auto element : array) {
      json::value item;
      if (auto e = element.get(item)) return {e, "files"};
      FileRecord file;
      ReadError error =
          ReadObject(item, [&](std::string_view key, json::value field) { return ReadFileField(key, field, file); });
      if (error.code) return error;
      files.push_back(std::move(file));
    }
    return {};
  }

  void Emit(const std::string& release, bool stable, const FileRecord& file) {
    const kelp_index_file out = {release.c_str(),     stable ? 1 : 0,    file.filename.c_str(),
                                 file.os.c_str(),     file.arch.c_str(), file.version.c_str(),
                                 file.sha256.c_str(), file.size,         file.kind.c_str()};
    on_file_(context_, &out);
    ++emitted_;
  }

  void* context_;
  void (*on_file_)(void*, const kelp_index_file*);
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
  const simdjson::padded_string padded(text, size);
  const size_t capacity = size + simdjson::SIMDJSON_PADDING;
  IndexReader reader(context, on_file);
  ReadError result = reader.Read(simdjson::padded_string_view(padded.data(), size, capacity));
  // The reader checks the whole input before the first release (balanced
  // brackets, UTF-8), so content after the first value, which is never
  // read, can fail it. Then only that value is read again.
  if (result.code && reader.emitted() == 0) {
    const size_t end = FirstValueEnd(text, size);
    if (end < size) {
      IndexReader again(context, on_file);
      result = again.Read(simdjson::padded_string_view(padded.data(), end, capacity));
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
