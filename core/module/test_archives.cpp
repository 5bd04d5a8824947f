/*
 * Builds tar, gzip and zip archives in memory for tests. The tar side assembles raw header blocks
 * by hand, so a caller concatenates entries and finishes with TarEnd, and may give fields that a
 * library would reject. The gzip and zip side drives libarchive, whose output the Append callback
 * collects in a string; a failed Check throws.
 */
#include "core/module/test_archives.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kelp::testing {

namespace {

constexpr size_t kBlock = 512;

// Writes width - 1 zero-padded octal digits and leaves the field's last byte as the NUL it already
// was: mode 0644 in 8 bytes becomes "0000644" and a NUL. The value must fit in those digits.
void PutOctal(std::string& header, size_t at, size_t width, unsigned long long value) {
  char field[32];
  std::snprintf(field, sizeof field, "%0*llo", static_cast<int>(width - 1), value);
  header.replace(at, width - 1, field, width - 1);
}

// Rounds up to whole blocks: 513 bytes grow to 1024, while 512 and 0 stay as they are.
std::string Padded(const std::string& content) {
  std::string out = content;
  out.resize((content.size() + kBlock - 1) / kBlock * kBlock, '\0');
  return out;
}

struct WriteFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<struct archive, WriteFree>;

la_ssize_t Append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  // Returning the full size tells libarchive that nothing is left to write again.
  return static_cast<la_ssize_t>(size);
}

void Check(struct archive* a, int status) {
  // libarchive's codes fall with severity, so success and warnings pass and only failures throw.
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
}

void WriteEntry(struct archive* a, const ZipItem& item) {
  std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), item.name.c_str());
  archive_entry_set_perm(entry.get(), item.mode);
  switch (item.type) {
    case ZipItem::kFile:
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      // The size has to be known before the header is written.
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
      break;
    case ZipItem::kDir: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
    case ZipItem::kSymlink:
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), item.content.c_str());
      break;
  }
  Check(a, archive_write_header(a, entry.get()));
  if (item.type == ZipItem::kFile && !item.content.empty())
    archive_write_data(a, item.content.data(), item.content.size());
}

}  // namespace

std::string TarEntry(const std::string& name, char type, const std::string& content, uint32_t mode,
                     const std::string& link) {
  std::string header(kBlock, '\0');
  // The field holds 100 bytes and a longer name is cut; a test of long names needs an extended
  // header before the entry.
  header.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
  PutOctal(header, 100, 8, mode);
  PutOctal(header, 108, 8, 0);
  PutOctal(header, 116, 8, 0);
  PutOctal(header, 124, 12, content.size());
  PutOctal(header, 136, 12, 1700000000);
  header[156] = type;
  header.replace(157, std::min<size_t>(link.size(), 100), link.substr(0, 100));
  // The length is given because the text contains a NUL, and the literal is split because "\000"
  // would be read as a single octal escape.
  header.replace(257, 8,
                 std::string("ustar\0"
                             "00",
                             8));
  // The checksum is taken with its own field full of spaces. Six digits and a NUL then replace
  // seven of them, and the eighth stays a space.
  header.replace(148, 8, 8, ' ');
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  header.replace(148, 7, checksum, 7);
  return header + Padded(content);
}

std::string PaxHeader(char type, const std::vector<std::string>& records) {
  std::string body;
  for (const std::string& record : records) {
    // The length counts itself, so find the width that fits.
    size_t length = record.size() + 3;
    while (std::to_string(length).size() + record.size() + 2 != length) ++length;
    // For "path=a" the length is 9, one digit included. "path=ab" starts at 10, which needs two
    // digits and so makes 11, and the loop settles there.
    body += std::to_string(length) + " " + record + "\n";
  }
  return TarEntry(type == 'g' ? "pax_global_header" : "PaxHeaders/entry", type, body);
}

std::string TarEnd() { return std::string(2 * kBlock, '\0'); }

std::string Gzip(const std::string& data) {
  // Declared before the writer, so it is destroyed after it: freeing a writer that an exception
  // left open may still append here.
  std::string out;
  Writer a(archive_write_new());
  Check(a.get(), archive_write_set_format_raw(a.get()));
  Check(a.get(), archive_write_add_filter_gzip(a.get()));
  // Without this, the last block would be padded with zeros after the gzip data.
  Check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
  Check(a.get(), archive_write_open(a.get(), &out, nullptr, Append, nullptr));
  // The raw format writes only the content, so the name and mode do not reach the output.
  WriteEntry(a.get(), {"data", ZipItem::kFile, data, 0644});
  Check(a.get(), archive_write_close(a.get()));
  return out;
}

std::string Zip(const std::vector<ZipItem>& items, bool stored) {
  std::string out;
  Writer a(archive_write_new());
  Check(a.get(), archive_write_set_format_zip(a.get()));
  if (stored) Check(a.get(), archive_write_set_format_option(a.get(), "zip", "compression", "store"));
  Check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
  Check(a.get(), archive_write_open(a.get(), &out, nullptr, Append, nullptr));
  for (const ZipItem& item : items) WriteEntry(a.get(), item);
  // Closing writes the zip directory, so it must come before out is returned.
  Check(a.get(), archive_write_close(a.get()));
  return out;
}

}  // namespace kelp::testing
