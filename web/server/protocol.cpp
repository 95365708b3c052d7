/*
 * Builds the JSON and CSV texts the server sends and parses the requests it receives. The message
 * functions join fixed JSON with values, passing text through JsonLatin1 or JsonUtf8 according to
 * its encoding; both escape through AppendEscaped. In the other direction, ParseRequest lets
 * Reader collect the members of one flat object, then picks out the names it knows and checks
 * their kinds and ranges. No state is kept between calls, and a bad request is reported as an
 * empty optional.
 */
#include "protocol.h"

#include <charconv>

namespace kolven::web {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Code point 0x80..0xFF as its two bytes of UTF-8.
void AppendLatin1High(std::string& out, unsigned codePoint) {
  // The top two bits go in the lead byte and the low six in the second: 0xE9 becomes 0xC3 0xA9.
  out += static_cast<char>(0xC0 | (codePoint >> 6));
  out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

// Appends one character as it must stand inside a JSON string. Values must be below 0x100, as the
// last branch writes two bytes at most.
void AppendEscaped(std::string& out, unsigned codePoint) {
  switch (codePoint) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (codePoint < 0x20 || codePoint == 0x7F) {
    out += "\\u00";
    out += kHex[codePoint >> 4];
    out += kHex[codePoint & 15];
  } else if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else {
    AppendLatin1High(out, codePoint);
  }
}

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string LinesArray(const std::vector<ProgramLine>& lines) {
  std::string out = "[";
  for (const ProgramLine& line : lines) {
    // Longer than the opening bracket means that an element came before, so a comma is due.
    if (out.size() > 1) out += ',';
    out += "{\"text\":" + JsonLatin1(line.text) + ",\"grey\":" + Bool(line.grey) + "}";
  }
  return out + "]";
}

// ---- the reader of requests: one flat object of strings, integers, true,
// false and null; every step consumes input, so the work is linear.

struct Value {
  enum class Kind { String, Integer, Other } kind = Kind::Other;
  std::string text;
  std::int64_t number = 0;
};

// A cursor over the text: i_ never passes the end, and the methods return false at the first thing
// they do not accept. After a false the cursor may stand anywhere, so the reader is not used
// again.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // Members read before an error stay in `members`, which lets ParseRequest find the id of a
  // broken request.
  bool Object(std::vector<std::pair<std::string, Value>>& members) {
    Space();
    if (!Take('{')) return false;
    Space();
    if (Take('}')) return End();
    for (;;) {
      if (members.size() >= kMaxMembers) return false;
      std::string name;
      Value value;
      Space();
      if (!String(name)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      if (!ReadValue(value)) return false;
      // A repeated name fails the whole object, so no rule is needed for which value wins. The
      // search stays short because kMaxMembers bounds the list.
      for (const auto& member : members)
        if (member.first == name) return false;
      members.emplace_back(std::move(name), std::move(value));
      Space();
      if (Take('}')) return End();
      // After a comma the loop demands another name, so a trailing comma as in {"a":1,} is
      // refused.
      if (!Take(',')) return false;
    }
  }

 private:
  bool End() {
    Space();
    // Only blanks may follow the closing brace; a second object or other text makes the request
    // malformed.
    return i_ == s_.size();
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    // A mismatch leaves the cursor in place, so ReadValue can try the next word from the same
    // spot.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool ReadValue(Value& value) {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') {
      value.kind = Value::Kind::String;
      return String(value.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Integer(value);
    value.kind = Value::Kind::Other;
    // Nested objects and arrays end here too and fail, which keeps the reader free of recursion.
    return Word("true") || Word("false") || Word("null");
  }
  bool Integer(Value& value) {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    const std::size_t digits = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    const std::size_t count = i_ - digits;
    // At most 15 digits always fit an int64_t, so from_chars below cannot overflow and its result
    // needs no check. A lone 0 passes, while 07 is refused, as in JSON.
    if (count == 0 || count > 15 || (count > 1 && s_[digits] == '0')) return false;
    // Fractions and exponents are refused, not rounded: 1.5 stops at the point and fails.
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return false;
    std::from_chars(s_.data() + start, s_.data() + i_, value.number);
    value.kind = Value::Kind::Integer;
    return true;
  }
  // A string; escapes are checked, and kept only as far as the names and
  // values the protocol compares need (plain ASCII).
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      // JSON wants control characters escaped, so a raw line break inside a string is an error.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (s_.size() - i_ < 4) return false;
          unsigned code = 0;
          const auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, code, 16);
          // All four characters must be hex digits: for 12g4 from_chars stops after two, and `end`
          // shows it.
          if (ec != std::errc{} || end != s_.data() + i_ + 4) return false;
          i_ += 4;
          // Each half of a surrogate pair arrives as its own escape, so such a character becomes
          // two question marks.
          out += code < 0x80 ? static_cast<char>(code) : '?';  // no name or value of ours is outside ASCII
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

std::optional<RequestType> TypeNamed(std::string_view name) {
  if (name == "key") return RequestType::Key;
  if (name == "connect") return RequestType::Connect;
  if (name == "disconnect") return RequestType::Disconnect;
  if (name == "take-control") return RequestType::TakeControl;
  if (name == "list") return RequestType::List;
  if (name == "release") return RequestType::Release;
  if (name == "reclaim") return RequestType::Reclaim;
  return std::nullopt;
}

}  // namespace

// Takes each byte as one Latin-1 character, so any bytes at all give valid UTF-8.
std::string JsonLatin1(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) AppendEscaped(out, static_cast<unsigned char>(c));
  return out + "\"";
}

std::string JsonUtf8(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Only ASCII reaches AppendEscaped; its Latin-1 branch would encode these bytes a second time.
    if (b >= 0x80) out += c;  // UTF-8 continues as it is
    else AppendEscaped(out, b);
  }
  return out + "\"";
}

std::string HelloMessage(std::string_view client, std::string_view version) {
  return "{\"type\":\"hello\",\"protocol\":" + JsonUtf8(kProtocolVersion) + ",\"version\":" + JsonUtf8(version) +
         ",\"client\":" + JsonUtf8(client) + "}";
}

std::string StateMessage(const UnitView& v) {
  std::string out = "{\"type\":\"state\",\"unit\":" + std::to_string(v.unit) + ",\"kind\":\"" +
                    (v.master ? "master" : "slave") + "\",\"port\":" + std::to_string(v.port) +
                    ",\"portOk\":" + Bool(v.portOk) + ",\"reason\":" + JsonUtf8(v.reason) +
                    ",\"held\":" + Bool(v.held) + ",\"remote\":" + Bool(v.remote) + ",\"busy\":" + Bool(v.busy);
  // The display rows are raw bytes and go through JsonLatin1, whereas reason and firmware are
  // UTF-8 already.
  out += ",\"lcd\":{\"rows\":[" + JsonLatin1(v.rows[0]) + "," + JsonLatin1(v.rows[1]) + "],\"lit\":" + Bool(v.lit) +
         ",\"cursor\":{\"row\":" + std::to_string(v.cursorRow) + ",\"col\":" + std::to_string(v.cursorCol) +
         ",\"on\":" + Bool(v.cursorOn) + "}}";
  out += ",\"dmx\":" + Bool(v.dmx) + ",\"firmware\":" + JsonUtf8(v.firmware) + "}";
  return out;
}

std::string ControlMessage(std::string_view holder, bool you) {
  return "{\"type\":\"control\",\"holder\":" + (holder.empty() ? std::string("null") : JsonUtf8(holder)) +
         ",\"you\":" + Bool(you) + "}";
}

// An empty error means success, so `ok` cannot disagree with the text. A request whose id could
// not be read is answered with a null id.
std::string ResultMessage(std::optional<std::int64_t> id, std::string_view error) {
  return "{\"type\":\"result\",\"id\":" + (id ? std::to_string(*id) : std::string("null")) +
         ",\"ok\":" + Bool(error.empty()) + ",\"error\":" + JsonUtf8(error) + "}";
}

std::string ProgramsMessage(int unit, const std::vector<ProgramLine>& lines) {
  return "{\"type\":\"programs\",\"unit\":" + std::to_string(unit) + ",\"lines\":" + LinesArray(lines) + "}";
}

std::string ProgramsJson(int unit, const std::vector<ProgramLine>& lines) {
  return "{\"unit\":" + std::to_string(unit) + ",\"lines\":" + LinesArray(lines) + "}\n";
}

std::string ProgramsCsv(const std::vector<ProgramLine>& lines) {
  std::string out = "text,grey\r\n";
  // The text a"b of a line that is not grey becomes "a""b",false.
  for (const ProgramLine& line : lines) {
    // Quoted with quotes doubled, as UTF-8; control bytes as blanks.
    std::string utf8;
    for (const char c : line.text) {
      const auto b = static_cast<unsigned char>(c);
      if (b == '"') utf8 += "\"\"";
      else if (b >= 0x80) AppendLatin1High(utf8, b);
      else utf8 += (b < 0x20 || b == 0x7F) ? ' ' : static_cast<char>(b);
    }
    out += "\"" + utf8 + "\"," + (line.grey ? "true" : "false") + "\r\n";
  }
  return out;
}

// `id` is set even when the request is refused, so that the caller can name it in the answer:
// {"id":5,"type":"x"} returns nothing but leaves 5 there.
std::optional<ClientRequest> ParseRequest(std::string_view text, std::optional<std::int64_t>& id) {
  id.reset();
  std::vector<std::pair<std::string, Value>> members;
  const bool wellFormed = Reader(text).Object(members);
  const Value* type = nullptr;
  const Value* unit = nullptr;
  const Value* key = nullptr;
  // The pointers refer into `members`, which must not change after this loop.
  for (const auto& [name, value] : members) {
    if (name == "id" && value.kind == Value::Kind::Integer) id = value.number;
    else if (name == "type") type = &value;
    else if (name == "unit") unit = &value;
    else if (name == "key") key = &value;
  }
  if (!wellFormed || type == nullptr || type->kind != Value::Kind::String) return std::nullopt;
  const auto kind = TypeNamed(type->text);
  if (!kind) return std::nullopt;
  ClientRequest request;
  request.type = *kind;
  request.id = id;
  // Control is not tied to a unit, so a unit sent along is ignored, even a bad one.
  if (*kind == RequestType::TakeControl) return request;
  // Checked as 64-bit numbers, before the cast to int could cut them: units run from 0 to 7, keys
  // from 1 to 7.
  if (unit == nullptr || unit->kind != Value::Kind::Integer || unit->number < 0 || unit->number > 7)
    return std::nullopt;
  request.unit = static_cast<int>(unit->number);
  if (*kind == RequestType::Key) {
    if (key == nullptr || key->kind != Value::Kind::Integer || key->number < 1 || key->number > 7) return std::nullopt;
    request.key = static_cast<int>(key->number);
  }
  return request;
}

}  // namespace kolven::web
