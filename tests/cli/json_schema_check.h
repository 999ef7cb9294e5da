// A JSON Schema check for the keywords the CLI's schema uses ($ref into
// $defs, oneOf, type, const, minimum, pattern, properties, required,
// additionalProperties, propertyNames, items). A keyword outside that set is
// reported as an error, never skipped, so the schema cannot grow a rule this
// check silently ignores.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <string>

// Checks a JSON value against a schema object it keeps by value, and reports only the first
// failure it meets. A $ref is always looked up in the root's $defs, however deep the current
// subschema is.
class SchemaCheck {
public:
    explicit SchemaCheck(const QJsonObject& root) : root_(root) {}

    // Empty when `value` is valid; else the first problem and where.
    std::string Validate(const QJsonValue& value) const {
        // The walk starts at the root schema with path "$". Bad always writes a non-empty text, so
        // an empty result means that no rule failed.
        std::string why;
        Check(root_, value, "$", why);
        return why;
    }

private:
    // Returns false at the first failure with `why` set, and true otherwise. `at` grows by ".key"
    // for members and "[i]" for array items, so a deep failure reads like "$.a[2].b: wrong type".
    bool Check(const QJsonObject& s, const QJsonValue& v, const std::string& at, std::string& why) const {
        static const QSet<QString> kKnown = {"$schema", "$id", "title", "description", "$defs", "$ref", "oneOf",
                                             "type", "const", "minimum", "pattern", "properties", "required",
                                             "additionalProperties", "propertyNames", "items"};
        // Unknown keywords are rejected before any rule runs, so a schema that uses one fails even
        // for values it would otherwise accept.
        for (const QString& key : s.keys())
            if (!kKnown.contains(key)) return Bad(why, at, "schema keyword not supported: " + key.toStdString());
        // The referenced definition is checked in addition to the sibling keywords below, not in
        // place of them.
        if (s.contains("$ref")) {
            const QString ref = s["$ref"].toString();
            const QString prefix = "#/$defs/";
            // Only local references of the form "#/$defs/name" are followed. Any other form, or a
            // name that $defs lacks, is a failure.
            if (!ref.startsWith(prefix)) return Bad(why, at, "unsupported $ref " + ref.toStdString());
            const QJsonValue target = root_["$defs"].toObject()[ref.mid(prefix.size())];
            if (!target.isObject()) return Bad(why, at, "unresolved $ref " + ref.toStdString());
            if (!Check(target.toObject(), v, at, why)) return false;
        }
        // Each branch is checked with its own error text, so a failing branch cannot overwrite
        // `why`. Exactly one branch must pass. When none or several pass, the message carries the
        // last failing branch's reason, which is empty if every branch passed.
        if (s.contains("oneOf")) {
            int matches = 0;
            std::string last;
            for (const QJsonValue& sub : s["oneOf"].toArray()) {
                std::string subWhy;
                if (Check(sub.toObject(), v, at, subWhy)) ++matches;
                else last = subWhy;
            }
            if (matches != 1)
                return Bad(why, at, "matches " + std::to_string(matches) + " of oneOf (" + last + ")");
        }
        if (s.contains("type") && !TypeMatches(s["type"], v)) return Bad(why, at, "wrong type");
        if (s.contains("const") && s["const"] != v) return Bad(why, at, "not the constant");
        // minimum is applied only to numbers and pattern only to strings; values of other types
        // skip these two rules.
        if (s.contains("minimum") && v.isDouble() && v.toDouble() < s["minimum"].toDouble())
            return Bad(why, at, "below the minimum");
        if (s.contains("pattern") && v.isString() &&
            !QRegularExpression(s["pattern"].toString()).match(v.toString()).hasMatch())
            return Bad(why, at, "does not match " + s["pattern"].toString().toStdString());
        // Required names are checked first. Then each member, in object order, has its name
        // checked against propertyNames and its value checked against its own subschema. A member
        // with no subschema is checked against additionalProperties, and when that keyword is
        // absent any extra member is allowed.
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            const QJsonObject props = s["properties"].toObject();
            for (const QJsonValue& name : s["required"].toArray())
                if (!o.contains(name.toString())) return Bad(why, at, "missing " + name.toString().toStdString());
            for (auto it = o.begin(); it != o.end(); ++it) {
                const std::string here = at + "." + it.key().toStdString();
                // The key itself is passed in as a string value, so type and pattern in
                // propertyNames apply to the name.
                if (s.contains("propertyNames") && !Check(s["propertyNames"].toObject(), it.key(), here, why))
                    return false;
                if (props.contains(it.key())) {
                    if (!Check(props[it.key()].toObject(), it.value(), here, why)) return false;
                } else if (s.contains("additionalProperties")) {
                    const QJsonValue extra = s["additionalProperties"];
                    if (extra.isBool() && !extra.toBool()) return Bad(why, here, "property not allowed");
                    if (extra.isObject() && !Check(extra.toObject(), it.value(), here, why)) return false;
                }
            }
        }
        // Every element is checked against the one items schema, each with its own "[i]" path.
        if (v.isArray() && s.contains("items")) {
            const QJsonArray a = v.toArray();
            for (qsizetype i = 0; i < a.size(); ++i)
                if (!Check(s["items"].toObject(), a[i], at + "[" + std::to_string(i) + "]", why)) return false;
        }
        return true;
    }

    // A type array matches if any listed name matches; a name not listed below matches nothing.
    static bool TypeMatches(const QJsonValue& type, const QJsonValue& v) {
        if (type.isArray()) {
            for (const QJsonValue& t : type.toArray())
                if (TypeMatches(t, v)) return true;
            return false;
        }
        const QString t = type.toString();
        if (t == "object") return v.isObject();
        if (t == "array") return v.isArray();
        if (t == "string") return v.isString();
        if (t == "boolean") return v.isBool();
        // "integer" accepts a number that equals its truncation to 64 bits: 3.0 passes, while 3.5
        // truncates to 3 and fails.
        if (t == "integer") return v.isDouble() && v.toDouble() == static_cast<double>(static_cast<qint64>(v.toDouble()));
        if (t == "number") return v.isDouble();
        if (t == "null") return v.isNull();
        return false;
    }

    // Always returns false so that callers can write `return Bad(...)`. It replaces any earlier
    // text in `why`.
    static bool Bad(std::string& why, const std::string& at, const std::string& what) {
        why = at + ": " + what;
        return false;
    }

    QJsonObject root_;
};
