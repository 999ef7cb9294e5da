// A small JSON document model for the settings file: a strict parser with
// limits (size, depth, number range) and a writer with stable key order.
// Numbers are held as signed 64-bit integers or doubles; the settings file
// only needs integers, strings, booleans, arrays and objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qd::backup {

class TJson {
public:
    enum class Kind { Null, Bool, Int, Double, String, Array, Object };

    TJson() = default;
    static TJson Bool(bool b);
    static TJson Int(int64_t v);
    static TJson Double(double v);
    static TJson Str(std::string s);
    static TJson Array();
    static TJson Object();

    Kind GetKind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsInt() const { return kind_ == Kind::Int; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsObject() const { return kind_ == Kind::Object; }
    bool IsBool() const { return kind_ == Kind::Bool; }

    bool AsBool() const { return bool_; }
    int64_t AsInt() const { return int_; }
    double AsDouble() const { return kind_ == Kind::Int ? static_cast<double>(int_) : double_; }
    const std::string& AsString() const { return str_; }

    // Arrays.
    const std::vector<TJson>& Items() const { return items_; }
    TJson& Push(TJson v);

    // Objects keep their members in insertion order; a key set twice keeps
    // its first place and takes the new value.
    const std::vector<std::pair<std::string, TJson>>& Members() const { return members_; }
    TJson& Set(std::string key, TJson v);
    const TJson* Find(std::string_view key) const;

    // Pretty form: two-space indent; arrays of scalars on one line.
    std::string Dump() const;
    // One line, no blanks, no line end.
    std::string Compact() const;

private:
    void DumpTo(std::string& out, int indent) const;
    void CompactTo(std::string& out) const;

    Kind kind_ = Kind::Null;
    bool bool_ = false;
    int64_t int_ = 0;
    double double_ = 0;
    std::string str_;
    std::vector<TJson> items_;
    std::vector<std::pair<std::string, TJson>> members_;
};

// A JSON string literal with the needed escapes; text that is not valid
// UTF-8 is escaped byte by byte as U+FFFD.
std::string JsonQuote(std::string_view text);

struct TJsonLimits {
    std::size_t maxBytes = 4u << 20;
    int maxDepth = 32;
};

// Parses one JSON text (RFC 8259, no extensions: no comments, no trailing
// commas, no NaN). On error returns nothing and sets `error` to a message
// with the line and column.
std::optional<TJson> ParseJson(std::string_view text, std::string& error, const TJsonLimits& limits = {});

}  // namespace qd::backup
