#pragma once
// The HTML writer. Static markup can only be a string literal (Markup has a
// consteval constructor), so a dynamic value has no way into a page except
// through Text/Attr, which escape & ' < > " by the one table.
// Written by hand: the escaping table is fixed to the character.

#include <string>
#include <string_view>

#include "views/money.h"

namespace talerwerk::views {

// Where a page goes; Write answers false once the receiver has failed.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool Write(std::string_view bytes) override {
    out_.append(bytes);
    return true;
  }

 private:
  std::string& out_;
};

struct Markup {
  consteval Markup(const char* literal) : text(literal) {}
  std::string_view text;
};

// Appends the escaped form of `text` to `out`.
void AppendEscaped(std::string& out, std::string_view text);
std::string Escape(std::string_view text);

class Html {
 public:
  explicit Html(Sink& sink) : sink_(sink) {}

  Html& operator<<(Markup m) { return write(m.text); }
  Html& Raw(Markup m) { return write(m.text); }
  // Dynamic text and dynamic attribute values, escaped.
  Html& Text(std::string_view dynamic);
  Html& Attr(std::string_view dynamic) { return Text(dynamic); }
  // The German money form of views/money.h: "1.234,56 €", "+20,00 €", in a
  // span that never breaks, so a narrow column cannot put the "€" on a line
  // of its own.
  Html& Money(double amount) { return nowrap(FormatMoney(amount)); }
  Html& SignedMoney(Sign sign, double amount) { return nowrap(FormatSignedMoney(sign, amount)); }
  Html& Int(long long value);
  Html& Uint(unsigned long long value);

  // False once a write failed; later writes are dropped.
  bool ok() const { return ok_; }

 private:
  Html& write(std::string_view bytes);
  Html& nowrap(std::string_view text) {
    write("<span class=\"whitespace-nowrap\">");
    write(text);
    return write("</span>");
  }
  Sink& sink_;
  bool ok_ = true;
  std::string scratch_;
};

}  // namespace talerwerk::views
