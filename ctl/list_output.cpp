/*
 * Turns the lines of the program list into one output string. FormatList writes text straight from
 * the lines; for CSV and JSON, RecordOf first reads each line back into a record, and lines that
 * yield none are dropped. Received bytes stay raw in the records and become UTF-8 only on output,
 * through ReceivedToUtf8, which CsvField and JsonString call before adding their own quoting.
 * Nothing is kept between calls.
 */
#include "list_output.h"

#include <cstdio>

namespace kolven::ctl {
namespace {

constexpr std::string_view kSeparator = ": ";

// Encodes one code point below 0x10000 in one to three bytes: 0xE9 becomes C3 A9, and U+FFFD
// becomes EF BF BD.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool IsControl(unsigned char c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// A decimal number of at most 9 digits after optional blanks; -1 otherwise.
long Number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Nine digits at most keep the value below 2^31, so neither a 32-bit long nor the cast to int in
  // RecordOf can overflow.
  if (text.empty() || text.size() > 9) return -1;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string CsvField(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : ReceivedToUtf8(bytes)) {
    // A quote inside a quoted field is doubled; commas need no more than the surrounding quotes.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : ReceivedToUtf8(bytes)) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);  // ReceivedToUtf8 leaves no control characters
    }
  }
  return out + "\"";
}

std::string Csv(const std::vector<ListRecord>& records) {
  std::string out = "kind,number,recorded,plays,length,text\n";
  for (const ListRecord& r : records) {
    out += r.sequence ? "sequence," : "program,";
    out += std::to_string(r.number) + ",";
    // An entry without data leaves plays and length empty but keeps their commas, so the text
    // stays in the sixth column.
    out += r.recorded ? "yes," + std::to_string(r.plays) + "," + CsvField(r.length) : std::string("no,,");
    out += "," + CsvField(r.text) + "\n";
  }
  return out;
}

std::string Json(const std::vector<ListRecord>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ListRecord& r = records[i];
    out += i == 0 ? "\n  {" : ",\n  {";
    out += r.sequence ? "\"kind\": \"sequence\"" : "\"kind\": \"program\"";
    out += ", \"number\": " + std::to_string(r.number);
    out += r.recorded
               ? ", \"recorded\": true, \"plays\": " + std::to_string(r.plays) + ", \"length\": " + JsonString(r.length)
               : std::string(", \"recorded\": false, \"plays\": null, \"length\": null");
    out += ", \"text\": " + JsonString(r.text) + "}";
  }
  return out + (records.empty() ? "]\n" : "\n]\n");
}

}  // namespace

std::string ReceivedToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    AppendUtf8(out, IsControl(b) ? 0xFFFDu : b);
  }
  return out;
}

// Splits from the front: the number stands before the first separator, the play count before the
// second, and the rest is the length. "S2: LP: 0:30 " gives sequence 2, plays 0 and length "0:30".
// A number that is missing, malformed or zero gives no record.
std::optional<ListRecord> RecordOf(const ListLine& line) {
  ListRecord r;
  r.text = line.text;
  r.recorded = !line.grey;
  const auto head = line.text.find(kSeparator);
  if (head == std::string::npos) return std::nullopt;
  std::string_view number = std::string_view(line.text).substr(0, head);
  r.sequence = !number.empty() && number.front() == 'S';
  if (r.sequence) number.remove_prefix(1);
  r.number = static_cast<int>(Number(number));
  if (r.number <= 0) return std::nullopt;
  // A grey line stops here, so plays and length keep their defaults.
  if (!r.recorded) return r;
  const std::string_view rest = std::string_view(line.text).substr(head + kSeparator.size());
  const auto plays = rest.find(kSeparator);
  if (plays == std::string_view::npos) return r;
  const std::string_view count = rest.substr(0, plays);
  r.plays = count == "LP" ? 0 : Number(count);
  std::string_view length = rest.substr(plays + kSeparator.size());
  if (!length.empty() && length.back() == ' ') length.remove_suffix(1);
  r.length = std::string(length);
  return r;
}

std::string FormatList(const std::vector<ListLine>& lines, ListFormat format) {
  if (format == ListFormat::Text) {
    std::string out;
    for (const ListLine& line : lines) out += ReceivedToUtf8(line.text) + "\n";
    return out;
  }
  std::vector<ListRecord> records;
  for (const ListLine& line : lines)
    if (auto r = RecordOf(line)) records.push_back(std::move(*r));
  return format == ListFormat::Csv ? Csv(records) : Json(records);
}

}  // namespace kolven::ctl
