// Stock articles and movements: pure rules over records.
#include "stocks_rules.hpp"

#include "core/helpers.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_set>

namespace ornaki::stocks {

// Computes the figures and verdicts behind the stock cards and movement checks from article
// records it reads but leaves unchanged. Stored numbers may come back as NaN, so the rules either
// rely on comparisons that fail for it or test std::isfinite first. A refusal is returned as a
// message, and the empty string means accepted. The date formatter stands apart: it takes stored
// UTC text and gives local time.
bool stockAtThreshold(const json::object& article)
{
    double threshold = jsNumberField(article, "seuilAlerte");
    double quantity = jsNumberField(article, "quantite");
    return threshold > 0 && quantity <= threshold; // NaN compares false either way
}

// Adds in one pass: 500 kg, 2 tonnes and 40 sacs give kilograms = 2500 and others = 40 for sacs. A
// unit outside these lists counts in neither figure.
TotalQuantity totalQuantity(const json::array& articles)
{
    // This order is also the order of the units in the note.
    constexpr std::array<std::string_view, 5> OTHER_UNITS = {"litres", "sacs", "bottes", "unités", "doses"};
    double kilograms = 0;
    std::array<double, OTHER_UNITS.size()> others{};
    for (const auto& row : articles) {
        const json::object& article = row.as_object();
        double quantity = jsNumberField(article, "quantite");
        if (!std::isfinite(quantity))
            continue;
        std::string_view unit = textField(article, "unite");
        if (unit == "kg")
            kilograms += quantity;
        else if (unit == "tonnes")
            kilograms += 1000 * quantity;
        for (std::size_t i = 0; i < OTHER_UNITS.size(); ++i)
            if (unit == OTHER_UNITS[i])
                others[i] += quantity;
    }
    TotalQuantity total{formatNumberFr(kilograms) + " kg", ""};
    for (std::size_t i = 0; i < OTHER_UNITS.size(); ++i) {
        if (others[i] == 0)
            continue;
        if (!total.note.empty())
            total.note += " · ";
        total.note += formatNumberFr(others[i]) + " " + std::string(OTHER_UNITS[i]);
    }
    if (total.note.empty())
        total.note = "kg et tonnes convertis en kg";
    return total;
}

std::size_t distinctProducts(const json::array& articles)
{
    std::unordered_set<std::string_view> names;
    for (const auto& row : articles)
        if (std::string_view name = textField(row.as_object(), "produit"); !name.empty())
            names.insert(name);
    return names.size();
}

// The order matters: the null test comes before the article is read, and the first failing check
// gives the message.
std::string movementRefusal(const json::object* article, std::string_view type, double number, std::string_view reason)
{
    if (!article)
        return "Article introuvable";
    // Zero passes for "Ajustement", which can set a stock to nothing, but an "Entrée" of 0 is
    // refused.
    if (!std::isfinite(number) || number < 0 || (number == 0 && type != "Ajustement"))
        return "Quantité invalide";
    if (!balanceAfter(jsNumberField(*article, "quantite"), type, number))
        return "Mouvement refusé : stock insuffisant ou invalide";
    if (trimmed(reason).empty())
        return "Indiquez le motif du mouvement";
    return {};
}

std::string instantFr(std::string_view instant)
{
    std::tm utc{};
    if (instant.size() < 19 || !isIsoDate(instant.substr(0, 10)) ||
        std::sscanf(std::string(instant.substr(0, 19)).c_str(), "%d-%d-%dT%d:%d:%d", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6)
        return std::string(instant);
    // std::tm counts years from 1900 and months from 0, so 2025-03 is held as 125 and 2.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would read them as local time, and the conversion
    // below would then shift nothing.
    std::time_t at = timegm(&utc);
    std::tm local{};
    localtime_r(&at, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                  local.tm_hour, local.tm_min);
    return text;
}

} // namespace ornaki::stocks
