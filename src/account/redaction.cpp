#include "account/redaction.h"

#include <regex>
#include <vector>

namespace tavren {

namespace {

struct Rule {
    std::regex pattern;
    const char* replacement;
};

const std::vector<Rule>& rules() {
    static const std::vector<Rule> kRules = [] {
        std::vector<Rule> rules;
        // Query and form values end at "&", white space or a quote.
        rules.push_back({std::regex(R"(\b(access_token|refresh_token)=[^&\s"']*)",
                                    std::regex::ECMAScript | std::regex::icase),
                         "$1=[redacted]"});
        // A JWT: base64url header starting with '{"' (eyJ), payload and signature.
        rules.push_back({std::regex(R"(eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"),
                         "[redacted-token]"});
        rules.push_back(
            {std::regex(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})"),
             "[redacted-email]"});
        return rules;
    }();
    return kRules;
}

} // namespace

std::string redactedLogText(std::string_view text) {
    std::string out(text);
    for (const auto& rule : rules())
        out = std::regex_replace(out, rule.pattern, rule.replacement);
    return out;
}

} // namespace tavren
