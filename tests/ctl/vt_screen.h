// A small terminal for tests: applies the escape sequences a full-screen
// program writes (cursor addressing, erase, colours ignored, cursor shown or
// hidden, alternate screen) to a grid of 80 x 24 characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kolven::ctl::test {

class VtScreen {
 public:
  static constexpr int kRows = 24;
  static constexpr int kColumns = 80;

  VtScreen() { Clear(); }

  // Applies `bytes` (UTF-8 text and escape sequences) from the start of the
  // output; call it with the whole output each time.
  void Replay(std::string_view bytes) {
    *this = VtScreen();
    Feed(bytes);
  }

  // Row 1..24 as UTF-8, trailing blanks removed.
  std::string Row(int row) const {
    std::string out;
    for (const char32_t c : grid_[static_cast<std::size_t>(row - 1)]) Append(out, c);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::string Text() const {
    std::string out;
    for (int r = 1; r <= kRows; ++r) out += Row(r) + "\n";
    return out;
  }
  int cursorRow() const { return row_ + 1; }
  int cursorColumn() const { return column_ + 1; }
  bool cursorVisible() const { return cursorVisible_; }
  bool alternate() const { return alternate_; }

 private:
  void Clear() { grid_.assign(kRows, std::u32string(kColumns, U' ')); }

  static void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  void Put(char32_t c) {
    if (row_ < kRows && column_ < kColumns)
      grid_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
    if (column_ < kColumns) ++column_;
  }

  void Csi(std::string_view params, char final) {
    const bool privateMode = !params.empty() && params.front() == '?';
    if (privateMode) params.remove_prefix(1);
    std::vector<int> n;
    int value = 0;
    bool any = false;
    for (const char c : params) {
      if (c == ';') {
        n.push_back(any ? value : 0);
        value = 0;
        any = false;
      } else if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
      }
    }
    n.push_back(any ? value : 0);
    if (privateMode) {
      if (n[0] == 25) cursorVisible_ = final == 'h';
      if (n[0] == 1049) {
        alternate_ = final == 'h';
        Clear();
      }
      return;
    }
    switch (final) {
      case 'H':
        row_ = std::max(n[0], 1) - 1;
        column_ = (n.size() > 1 ? std::max(n[1], 1) : 1) - 1;
        break;
      case 'J':
        if (n[0] == 2) Clear();
        break;
      case 'K':
        for (int c = column_; c < kColumns && row_ < kRows; ++c)
          grid_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)] = U' ';
        break;
      default:  // colours and the rest: no effect on the text
        break;
    }
  }

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        if (j >= bytes.size()) return;
        Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j;
      } else if (b == '\r') {
        column_ = 0;
      } else if (b == '\n') {
        if (row_ < kRows - 1) ++row_;
      } else if (b < 0x20) {
        // other controls: nothing to show
      } else if (b < 0x80) {
        Put(b);
      } else {
        // UTF-8: the lead byte tells how many follow.
        const int follow = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        char32_t c = b & (0x3F >> follow);
        for (int k = 0; k < follow && i + 1 < bytes.size(); ++k)
          c = (c << 6) | (static_cast<unsigned char>(bytes[++i]) & 0x3F);
        Put(c);
      }
    }
  }

  std::vector<std::u32string> grid_;
  int row_ = 0;
  int column_ = 0;
  bool cursorVisible_ = true;
  bool alternate_ = false;
};

}  // namespace kolven::ctl::test
