/*
 * A JSON value with builder functions, two writers and a parser. A TJson holds one kind and only
 * that kind's field is used; objects keep members as an ordered list of pairs, so output follows
 * insertion order. Dump writes indented text ending in a newline, Compact writes one line, and
 * both pass every string through JsonQuote. ParseJson checks the byte limit, then TParser walks
 * the text once with one cursor, stopping at the first error and reporting its line and column.
 */
#include "backup/json_value.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qd::backup {

TJson TJson::Bool(bool b) {
    TJson j;
    j.kind_ = Kind::Bool;
    j.bool_ = b;
    return j;
}
TJson TJson::Int(int64_t v) {
    TJson j;
    j.kind_ = Kind::Int;
    j.int_ = v;
    return j;
}
TJson TJson::Double(double v) {
    TJson j;
    j.kind_ = Kind::Double;
    j.double_ = v;
    return j;
}
TJson TJson::Str(std::string s) {
    TJson j;
    j.kind_ = Kind::String;
    j.str_ = std::move(s);
    return j;
}
TJson TJson::Array() {
    TJson j;
    j.kind_ = Kind::Array;
    return j;
}
TJson TJson::Object() {
    TJson j;
    j.kind_ = Kind::Object;
    return j;
}

TJson& TJson::Push(TJson v) {
    items_.push_back(std::move(v));
    return items_.back();
}

// Members are searched one by one; an existing key keeps its place and takes the new value, a new
// key is appended.
TJson& TJson::Set(std::string key, TJson v) {
    for (auto& m : members_)
        if (m.first == key) {
            m.second = std::move(v);
            return m.second;
        }
    members_.emplace_back(std::move(key), std::move(v));
    return members_.back().second;
}

const TJson* TJson::Find(std::string_view key) const {
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not valid.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogate halves and values above U+10FFFF are invalid. Example: the bytes
    // C0 80 decode to 0, below the two-byte minimum 0x80, so the length is 0.
    const uint32_t minimum = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool IsScalar(const TJson& j) { return !j.IsArray() && !j.IsObject(); }

}  // namespace

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
        }
    }
    out += '"';
    return out;
}

std::string TJson::Dump() const {
    std::string out;
    DumpTo(out, 0);
    out += '\n';
    return out;
}

std::string TJson::Compact() const {
    std::string out;
    CompactTo(out);
    return out;
}

void TJson::CompactTo(std::string& out) const {
    if (kind_ == Kind::Array) {
        out += '[';
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i) out += ',';
            items_[i].CompactTo(out);
        }
        out += ']';
    } else if (kind_ == Kind::Object) {
        out += '{';
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i) out += ',';
            out += JsonQuote(members_[i].first);
            out += ':';
            members_[i].second.CompactTo(out);
        }
        out += '}';
    } else {
        // Scalars look the same in both forms, so they reuse DumpTo; only containers use the
        // indent.
        DumpTo(out, 0);
    }
}

void TJson::DumpTo(std::string& out, int indent) const {
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    switch (kind_) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += bool_ ? "true" : "false"; break;
        case Kind::Int: out += std::to_string(int_); break;
        case Kind::Double: {
            char buf[32];
            // JSON has no NaN or infinity, so a non-finite value is written as 0; 17 significant
            // digits let the parser read back the same double.
            std::snprintf(buf, sizeof buf, "%.17g", std::isfinite(double_) ? double_ : 0.0);
            out += buf;
            break;
        }
        case Kind::String: out += JsonQuote(str_); break;
        case Kind::Array: {
            // An array of scalars stays on one line, as [1, 2, 3]; if any item is an array or
            // object, every item goes on its own line two spaces deeper than the bracket. An empty
            // array is [] either way.
            bool flat = true;
            for (const auto& v : items_) flat = flat && IsScalar(v);
            out += '[';
            for (std::size_t i = 0; i < items_.size(); ++i) {
                if (i) out += flat ? ", " : ",";
                if (!flat) {
                    out += '\n';
                    out += pad;
                }
                items_[i].DumpTo(out, indent + 2);
            }
            if (!flat && !items_.empty()) {
                out += '\n';
                out.append(static_cast<std::size_t>(indent), ' ');
            }
            out += ']';
            break;
        }
        case Kind::Object: {
            out += '{';
            for (std::size_t i = 0; i < members_.size(); ++i) {
                if (i) out += ',';
                out += '\n';
                out += pad;
                out += JsonQuote(members_[i].first);
                out += ": ";
                members_[i].second.DumpTo(out, indent + 2);
            }
            // An empty object is written as {} with no line break.
            if (!members_.empty()) {
                out += '\n';
                out.append(static_cast<std::size_t>(indent), ' ');
            }
            out += '}';
            break;
        }
    }
}

// ---- Parser -------------------------------------------------------------------

namespace {

// Recursive-descent parser over one string_view; pos_ is the only cursor and each rule leaves it
// just past what it consumed.
class TParser {
public:
    TParser(std::string_view text, const TJsonLimits& limits) : s_(text), limits_(limits) {}

    std::optional<TJson> Run(std::string& error) {
        SkipBlanks();
        TJson v;
        if (!Value(v, 0)) {
            error = error_;
            return std::nullopt;
        }
        SkipBlanks();
        // Blanks after the value are allowed; any other text left over, as in "1 2", is an error.
        if (pos_ != s_.size()) {
            Fail("лишний текст после конца документа");
            error = error_;
            return std::nullopt;
        }
        return v;
    }

private:
    // Only the first error is kept and every call returns false, so rules can return Fail(...) and
    // the failure passes up unchanged.
    bool Fail(const std::string& what) {
        if (!error_.empty()) return false;
        std::size_t line = 1, col = 1;
        for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') ++line, col = 1;
            else if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++col;
        }
        error_ = "ошибка JSON в строке " + std::to_string(line);
        error_ += ", позиция ";
        error_ += std::to_string(col);
        error_ += ": ";
        error_ += what;
        return false;
    }
    void SkipBlanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool Literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return Fail("неизвестное слово");
        pos_ += word.size();
        return true;
    }

    bool Value(TJson& out, int depth) {
        // The top value has depth 0 and each array or object level adds one, checked before the
        // kind. Example: with maxDepth 2, [[[1]]] fails because the 1 sits at depth 3.
        if (depth > limits_.maxDepth) return Fail("слишком глубокая вложенность");
        if (pos_ >= s_.size()) return Fail("документ оборван");
        const char c = s_[pos_];
        if (c == '{') return ObjectValue(out, depth);
        if (c == '[') return ArrayValue(out, depth);
        if (c == '"') {
            std::string str;
            if (!String(str)) return false;
            out = TJson::Str(std::move(str));
            return true;
        }
        // Literal fails on any mismatch, including a word cut off at the end; the comma expression
        // stores the value only after the word matched.
        if (c == 't') return Literal("true") && (out = TJson::Bool(true), true);
        if (c == 'f') return Literal("false") && (out = TJson::Bool(false), true);
        if (c == 'n') return Literal("null") && (out = TJson(), true);
        if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
        return Fail("ожидалось значение");
    }

    bool ObjectValue(TJson& out, int depth) {
        out = TJson::Object();
        ++pos_;
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipBlanks();
            // This check also runs after each comma, so a trailing comma as in {"a":1,} fails
            // here.
            if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("ожидалось имя поля в кавычках");
            std::string key;
            if (!String(key)) return false;
            // Unlike the settings file, a repeated key in one object is an error, not first-wins.
            if (out.Find(key)) return Fail("поле \"" + key + "\" повторяется");
            SkipBlanks();
            if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("ожидалось «:»");
            ++pos_;
            SkipBlanks();
            TJson v;
            if (!Value(v, depth + 1)) return false;
            out.Set(std::move(key), std::move(v));
            SkipBlanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return Fail("ожидалось «,» или «}»");
        }
    }

    bool ArrayValue(TJson& out, int depth) {
        out = TJson::Array();
        ++pos_;
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipBlanks();
            TJson v;
            // A trailing comma as in [1,] reaches Value at the ] and fails there.
            if (!Value(v, depth + 1)) return false;
            out.Push(std::move(v));
            SkipBlanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return Fail("ожидалось «,» или «]»");
        }
    }

    // Reads exactly four hex digits of either case, moving pos_ past each digit it reads.
    bool Hex4(uint32_t& v) {
        if (pos_ + 4 > s_.size()) return Fail("оборванная последовательность \\u");
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
            else return Fail("неверная последовательность \\u");
        }
        return true;
    }

    static void PutUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool String(std::string& out) {
        ++pos_;  // the opening quote
        for (;;) {
            if (pos_ >= s_.size()) return Fail("строка не закрыта");
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Raw control bytes, tab and newline included, must be escaped inside a string.
            if (c < 0x20) return Fail("управляющий символ в строке");
            if (c == '\\') {
                ++pos_;
                if (pos_ >= s_.size()) return Fail("строка не закрыта");
                const char e = s_[pos_++];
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
                        uint32_t cp = 0;
                        if (!Hex4(cp)) return false;
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            uint32_t lo = 0;
                            if (s_.substr(pos_, 2) != "\\u") return Fail("непарный суррогат");
                            pos_ += 2;
                            if (!Hex4(lo)) return false;
                            if (lo < 0xDC00 || lo > 0xDFFF) return Fail("непарный суррогат");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            return Fail("непарный суррогат");
                        }
                        PutUtf8(out, cp);
                        break;
                    }
                    default: return Fail("неизвестная escape-последовательность");
                }
                continue;
            }
            // Unescaped bytes must form valid UTF-8, checked sequence by sequence.
            const std::size_t n = Utf8Length(s_, pos_);
            if (n == 0) return Fail("текст не в UTF-8");
            out.append(s_.substr(pos_, n));
            pos_ += n;
        }
    }

    bool Number(TJson& out) {
        const std::size_t start = pos_;
        if (s_[pos_] == '-') ++pos_;
        if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return Fail("неверное число");
        // A leading 0 ends the integer part, so 01 reads as 0 and the 1 is left for the caller to
        // reject.
        if (s_[pos_] == '0') ++pos_;
        else
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        // Any fraction or exponent makes the value a double, so 1.0 and 1e2 are not Int.
        bool integral = true;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            integral = false;
            ++pos_;
            if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return Fail("неверное число");
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return Fail("неверное число");
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        }
        const std::string text(s_.substr(start, pos_ - start));
        if (text.size() > 40) return Fail("слишком длинное число");
        if (integral) {
            errno = 0;
            char* end = nullptr;
            const long long v = std::strtoll(text.c_str(), &end, 10);
            // Integers outside the long long range fail instead of clamping: 9223372036854775808
            // sets ERANGE.
            if (errno == ERANGE) return Fail("число вне диапазона");
            out = TJson::Int(static_cast<int64_t>(v));
            return true;
        }
        const double d = std::strtod(text.c_str(), nullptr);
        // strtod gives infinity for text such as 1e400, which is refused.
        if (!std::isfinite(d)) return Fail("число вне диапазона");
        out = TJson::Double(d);
        return true;
    }

    std::string_view s_;
    TJsonLimits limits_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

std::optional<TJson> ParseJson(std::string_view text, std::string& error, const TJsonLimits& limits) {
    // The size limit is checked before parsing, so an oversized document is refused without being
    // read.
    if (text.size() > limits.maxBytes) {
        error = "документ больше " + std::to_string(limits.maxBytes);
        error += " байт";
        return std::nullopt;
    }
    return TParser(text, limits).Run(error);
}

}  // namespace qd::backup
