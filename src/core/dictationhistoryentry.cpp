#include "core/dictationhistoryentry.h"

#include "core/text.h"

#include <cctype>
#include <chrono>

namespace tavren {
namespace {

template <typename T>
std::optional<T> optionalMember(const nlohmann::json& json, std::string_view key) {
    const auto* value = json_decode::member(json, key);
    if (!value)
        return std::nullopt;
    return value->get<T>();
}

std::string requiredString(const nlohmann::json& json, std::string_view key) {
    return json_decode::string(json_decode::requiredMember(json, key), key);
}

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string formatHistoryDate(WallTime time) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto days = floor<std::chrono::days>(seconds);
    const year_month_day date(days);
    const hh_mm_ss clock(seconds - days);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return buffer;
}

std::optional<WallTime> parseHistoryDate(std::string_view text) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text.size() < 20 || !digitsAt(text, 0, 4, y) || text[4] != '-' ||
        !digitsAt(text, 5, 2, mo) || text[7] != '-' || !digitsAt(text, 8, 2, d) ||
        text[10] != 'T' || !digitsAt(text, 11, 2, h) || text[13] != ':' ||
        !digitsAt(text, 14, 2, mi) || text[16] != ':' || !digitsAt(text, 17, 2, s))
        return std::nullopt;
    int offsetMinutes = 0;
    const auto zone = text.substr(19);
    if (zone != "Z") {
        int oh = 0, om = 0;
        const bool withColon = zone.size() == 6 && zone[3] == ':' && digitsAt(zone, 4, 2, om);
        const bool compact = zone.size() == 5 && digitsAt(zone, 3, 2, om);
        if ((zone[0] != '+' && zone[0] != '-') || !digitsAt(zone, 1, 2, oh) ||
            !(withColon || compact) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    const year_month_day date{year(y), month(unsigned(mo)), day(unsigned(d))};
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const auto time = sys_days(date) + hours(h) + minutes(mi) + seconds(s) - minutes(offsetMinutes);
    return WallTime(duration_cast<WallTime::duration>(time.time_since_epoch()));
}

void to_json(nlohmann::json& json, const DictationHistoryEntry& entry) {
    json = nlohmann::json::object();
    json["id"] = entry.id;
    json["createdAt"] = formatHistoryDate(entry.createdAt);
    json["action"] = entry.action;
    json["targetAppName"] = entry.targetAppName;
    if (entry.targetDesktopId)
        json["targetBundleIdentifier"] = *entry.targetDesktopId;
    json["originalText"] = entry.originalText;
    json["finalText"] = entry.finalText;
    if (entry.dictationModel)
        json["dictationModel"] = *entry.dictationModel;
    if (entry.textActionProvider)
        json["textActionProvider"] = *entry.textActionProvider;
    if (entry.textActionRoute)
        json["textActionRoute"] = *entry.textActionRoute;
    json["inputSource"] = entry.inputSource;
}

void from_json(const nlohmann::json& json, DictationHistoryEntry& entry) {
    json_decode::requireObject(json, "DictationHistoryEntry");
    DictationHistoryEntry out;
    const auto id = normalizedUuid(requiredString(json, "id"));
    if (!id)
        throw JsonDecodingError("expected a UUID at \"id\"");
    out.id = *id;
    const auto createdAt = parseHistoryDate(requiredString(json, "createdAt"));
    if (!createdAt)
        throw JsonDecodingError("expected an ISO 8601 date at \"createdAt\"");
    out.createdAt = *createdAt;
    out.action = json_decode::requiredMember(json, "action").get<ShortcutAction>();
    out.targetAppName = requiredString(json, "targetAppName");
    if (const auto* desktopId = json_decode::member(json, "targetBundleIdentifier"))
        out.targetDesktopId = json_decode::string(*desktopId, "targetBundleIdentifier");
    out.originalText = requiredString(json, "originalText");
    out.finalText = requiredString(json, "finalText");
    out.dictationModel = optionalMember<DictationModelKind>(json, "dictationModel");
    out.textActionProvider = optionalMember<TextActionProvider>(json, "textActionProvider");
    out.textActionRoute = optionalMember<TextActionRoute>(json, "textActionRoute");
    out.inputSource =
        optionalMember<TextInputSource>(json, "inputSource").value_or(TextInputSource::dictation);
    entry = std::move(out);
}

std::string encodeHistoryLine(const DictationHistoryEntry& entry) {
    // Invalid UTF-8 in a text (cut by a buggy source) is replaced rather than failing the save.
    return nlohmann::json(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<DictationHistoryEntry> decodeHistoryLine(std::string_view line) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    try {
        return json.get<DictationHistoryEntry>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

} // namespace tavren
