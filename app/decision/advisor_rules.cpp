/*
 * Turns register rows into a list of advice sorted by priority. buildLivestockAdvice rewrites the
 * current alerts as advice and adds rules on fertility, growth and stocking, whose sums
 * livestockFigures keeps in the register layer. operationalAdvice works only on the quality,
 * logistics and processing rows it is given. withLivestockAdvice joins the two lists, supplies a
 * single placeholder when both are empty, and sorts; buildAdvice chains these last steps for a
 * caller that already holds the livestock advice.
 */
#include "decision/advisor_rules.hpp"

#include "alerts/alerts_rules.hpp"
#include "core/growth_index.hpp"
#include "core/helpers.hpp"

#include <algorithm>
#include <array>

namespace ornaki::decision {

namespace K = StorageKey;

// The sources come in the same order as the row parameters of buildAdvice: quality, logistics,
// processing.
std::vector<Source> advisorSources(Registers& registers)
{
    std::vector<Source> sources;
    sources.push_back(readSource(registers, "Qualité", K::qualite));
    sources.push_back(readSource(registers, "Logistique", K::logistique));
    sources.push_back(readSource(registers, "Transformation", K::transformation));
    return sources;
}

namespace {

// Looks for an exact match, accents and capitals included, and falls back to a general sentence
// for a domain without an entry. The returned view points to a string literal, so it stays valid
// after the call.
std::string_view recommendationFor(std::string_view domaine)
{
    struct Entry
    {
        std::string_view domaine, text;
    };
    // The array size is written out: a tenth entry needs the 9 raised, or the code does not
    // compile.
    static constexpr std::array<Entry, 9> TABLE = {{
        {"Santé", "Planifier l’intervention avec le vétérinaire ou l’auxiliaire d’élevage, isoler les animaux malades "
                  "et tenir à jour le carnet sanitaire."},
        {"Reproduction", "Surveiller les femelles concernées, préparer un espace de mise bas propre et enregistrer "
                         "l’issue dès qu’elle est connue."},
        {"Croissance", "Vérifier l’accès à l’eau et au fourrage, l’état sanitaire (parasites) et adapter la ration ou "
                       "le pâturage."},
        {"Pâturages",
         "Déplacer le troupeau vers un pâturage reposé ou alléger la charge pour préserver la végétation."},
        {"Alimentation", "Prévoir un réapprovisionnement ou une complémentation avant la rupture, en tenant compte de "
                         "la saison."},
        {"Stocks", "Réapprovisionner ou ajuster le seuil d’alerte selon la consommation réelle."},
        {"Cheptel", "Affecter chaque animal à un troupeau pour fiabiliser les effectifs, les soins collectifs et les "
                    "rations."},
        {"Ventes", "Relancer les clients et n’enregistrer que les montants réellement reçus."},
        {"Équipements", "Programmer l’intervention de maintenance ou mettre à jour son statut."},
    }};
    for (const auto& entry : TABLE)
        if (entry.domaine == domaine)
            return entry.text;
    return "Examiner la situation dans le module concerné.";
}

// A text field as the advisor compares it: trimmed and lower-cased.
std::string folded(const json::object& row, std::string_view field)
{
    // Because of this folding, the values the rules compare with must be written in lower case: a
    // stored " Non conforme " matches "non conforme".
    return lowerFr(trimmedField(row, field));
}

std::string count(std::size_t n)
{
    return std::to_string(n);
}

// What the fertility, growth and stocking rules read of the livestock registers, kept by the register layer
// until one of them changes: one pass over the animals, the reproduction events and the pastures.
struct LivestockFigures
{
    // closed and births count reproduction events, while gains counts the animals that contributed
    // to gainSum and so serves as the divisor of the average.
    std::size_t closed = 0, births = 0, gains = 0;
    // load and capacity are both in livestock units (UBT), which is what makes them comparable.
    double gainSum = 0, load = 0, capacity = 0;
};

const LivestockFigures& livestockFigures(Registers& registers)
{
    // The list of keys decides when the figures are recomputed, so it must name each register the
    // lambda depends on. Weighings are not looped over here, but the recent gains come from the
    // growth index. A new rule that reads another register has to add its key, or it would work on
    // outdated sums.
    return registers.derived<LivestockFigures>(
        "conseiller:cheptel", {K::reproduction, K::animaux, K::pesees, K::paturages}, [&] {
            LivestockFigures f;
            for (const auto& element : *registers.rows(K::reproduction)) {
                std::string issue = textOf(element.as_object(), "issue");
                // A pending event has no outcome yet and would lower the rate unfairly, so it is
                // skipped. Any other value counts as closed.
                if (issue == "En attente")
                    continue;
                ++f.closed;
                // A stillbirth counts as a birth here, as the rate measures whether the mating led
                // to a delivery and not whether the young survived.
                if (issue == "Mise bas normale" || issue == "Mise bas difficile" || issue == "Mort-né")
                    ++f.births;
            }
            const GrowthIndex& growth = growthIndex(registers);
            for (const auto& element : *registers.rows(K::animaux)) {
                const json::object& animal = element.as_object();
                if (textOf(animal, "statut") != "Présent")
                    continue;
                // Each present animal adds the weight of its species, whether or not it has been
                // weighed.
                f.load += LIVESTOCK_UNITS(textOf(animal, "espece"));
                // An animal missing from the growth index, or without a recent gain, is left out
                // of both sum and count; adding it as 0 would pull the average down.
                if (const AnimalGrowth* g = growthOf(growth, textOf(animal, "id")); g && g->growth.gmqRecent) {
                    f.gainSum += static_cast<double>(*g->growth.gmqRecent);
                    ++f.gains;
                }
            }
            for (const auto& element : *registers.rows(K::paturages)) {
                const json::object& pasture = element.as_object();
                if (textOf(pasture, "statut") != "Actif")
                    continue;
                double ubt = jsNumberField(pasture, "capaciteUBT");
                // A capacity that is not a finite number counts as 0. A single NaN would otherwise
                // turn the whole sum into NaN, and the stocking rule, which tests capacity > 0,
                // would then stay silent.
                f.capacity += std::isfinite(ubt) ? ubt : 0.0;
            }
            return f;
        });
}

} // namespace

std::vector<Conseil> buildLivestockAdvice(Registers& registers, std::string_view today)
{
    std::vector<Conseil> out;
    // Each alert becomes one piece of advice. The "alerte-" prefix keeps its id apart from the
    // fixed ids of the rules below, such as "gmq".
    for (const Alerte& alert : currentAlerts(registers, today))
        out.push_back({"alerte-" + alert.id, alert.priorite, alert.domaine, alert.titre, alert.detail,
                       std::string(recommendationFor(alert.domaine))});

    // The reference belongs to the register layer; the values are copied into locals before the
    // rules use them.
    const LivestockFigures& f = livestockFigures(registers);
    std::size_t closed = f.closed, births = f.births, gains = f.gains;
    double gainSum = f.gainSum, load = f.load, capacity = f.capacity;
    // Below five closed events a single failure would weigh too much, and the threshold also rules
    // out a division by zero. With 3 births out of 5 the rate is 60 and the advice appears; with 4
    // out of 5 it is 80 and nothing is added.
    if (closed >= 5) {
        double rate = static_cast<double>(births) / static_cast<double>(closed) * 100.0;
        if (rate < 70)
            out.push_back(
                {"fertilite", "Attention", "Reproduction", "Fertilité observée : " + formatNumberFr(rate, 1) + " %",
                 count(births) + " mise(s) bas sur " + count(closed) + " saillie(s) ou insémination(s) clôturée(s).",
                 "Vérifier l’état corporel des femelles à la saillie, la fertilité des mâles et la détection "
                 "des chaleurs. Un bilan vétérinaire peut être utile."});
    }

    // At least three animals are needed for an average. Gains adding up to 1500 over 3 animals are
    // shown as 500 g/j, without decimals.
    if (gains >= 3)
        out.push_back({"gmq", "Information", "Croissance",
                       "GMQ moyen récent : " + formatNumberFr(gainSum / static_cast<double>(gains), 0) + " g/j",
                       "Moyenne calculée sur " + count(gains) + " animal(aux) ayant au moins deux pesées.",
                       "Comparer ce gain aux objectifs de la race et de l’âge ; un gain faible en saison sèche appelle "
                       "souvent une complémentation."});

    // Without the first test, a farm that has declared no capacity would be reported as overloaded
    // as soon as it had one animal. A load equal to the capacity raises nothing.
    if (capacity > 0 && load > capacity)
        out.push_back({"charge-globale", "Attention", "Pâturages",
                       "Charge globale supérieure à la capacité des pâturages",
                       formatNumberFr(load, 1) + " UBT présentes pour " + formatNumberFr(capacity, 1) +
                           " UBT de capacité déclarée.",
                       "Prévoir une complémentation, des pâturages supplémentaires, la transhumance ou la vente "
                       "d’animaux de réforme."});
    return out;
}

std::vector<Conseil> operationalAdvice(const std::vector<const json::object*>& quality,
                                       const std::vector<const json::object*>& logistics,
                                       const std::vector<const json::object*>& processing)
{
    std::vector<Conseil> out;
    // Counts the rows whose folded field passes the test. Each rule below declares its count
    // inside the if, so a count of zero skips the advice.
    auto countWhere = [](const std::vector<const json::object*>& rows, std::string_view field, auto test) {
        std::size_t n = 0;
        for (const json::object* row : rows)
            if (test(folded(*row, field)))
                ++n;
        return n;
    };
    if (std::size_t n = countWhere(quality, "resultat", [](const std::string& v) { return v == "non conforme"; }))
        out.push_back({"qualite-nc", "Urgent", "Qualité", count(n) + " contrôle(s) non conforme(s)",
                       "Le champ « résultat » indique « Non conforme » pour " + count(n) + " contrôle(s).",
                       "Vérifier les contrôles concernés, documenter les actions correctives et appliquer les "
                       "procédures qualité en vigueur."});
    // Accepts the value with its accents or entirely without them.
    if (std::size_t n = countWhere(quality, "resultat",
                                   [](const std::string& v) { return v == "à vérifier" || v == "a verifier"; }))
        out.push_back({"qualite-verif", "Attention", "Qualité", count(n) + " contrôle(s) à vérifier",
                       count(n) + " contrôle(s) présentent le résultat « À vérifier ».",
                       "Examiner les contrôles en attente et compléter leur évaluation avant toute décision de "
                       "conformité."});
    if (std::size_t n = countWhere(logistics, "statut", [](const std::string& v) { return v == "planifiée"; }))
        out.push_back({"log-plan", "Attention", "Logistique", count(n) + " livraison(s) planifiée(s)",
                       count(n) + " livraison(s) portent le statut « Planifiée ».",
                       "Confirmer les dates, les quantités, les destinataires et les moyens de transport avant "
                       "expédition."});
    if (std::size_t n = countWhere(logistics, "statut", [](const std::string& v) { return v == "en cours"; }))
        out.push_back({"log-cours", "Information", "Logistique", count(n) + " livraison(s) en cours",
                       count(n) + " livraison(s) portent le statut « En cours ».",
                       "Suivre leur réception et enregistrer le statut final dès confirmation."});
    if (std::size_t n = countWhere(processing, "statut", [](const std::string& v) { return v == "en cours"; }))
        out.push_back({"trans-cours", "Attention", "Transformation", count(n) + " lot(s) en cours",
                       count(n) + " lot(s) de transformation ne sont pas encore terminés.",
                       "Vérifier les étapes de production, la traçabilité et les quantités avant clôture des lots."});

    std::size_t usable = 0, overflowing = 0;
    double yieldSum = 0;
    for (const json::object* row : processing) {
        // The parsed quantities may be absent, so each is tested before its value is read.
        auto input = parseLooseNumber(*row, "quantiteEntree");
        auto output = parseLooseNumber(*row, "quantiteSortie");
        // A lot is usable with an input above 0, which is the divisor, an output of 0 or more, and
        // a unit. An output of exactly 0 is kept as a yield of 0 %, so a total loss lowers the
        // average.
        if (!input || *input <= 0 || !output || *output < 0 || trimmedField(*row, "unite").empty())
            continue;
        ++usable;
        // The yields are averaged per lot, not weighted by quantity: 100 in and 50 out with 10 in
        // and 10 out give (50 + 100) / 2 = 75 %.
        yieldSum += *output / *input * 100.0;
        // Such a lot still counts in the average: 100 in and 120 out adds 120 % and is also
        // reported by the next rule.
        if (*output > *input)
            ++overflowing;
    }
    if (overflowing > 0)
        out.push_back({"trans-coherence", "Attention", "Transformation", count(overflowing) + " lot(s) à contrôler",
                       "La quantité de sortie dépasse la quantité d'entrée pour " + count(overflowing) +
                           " lot(s), à unité déclarée identique.",
                       "Vérifier les unités, les quantités saisies et les éventuels apports complémentaires. Ce signal "
                       "n'établit pas à lui seul une erreur."});
    if (usable > 0)
        out.push_back(
            {"trans-rendement", "Information", "Transformation",
             "Rendement moyen observé : " + formatNumberFr(yieldSum / static_cast<double>(usable), 1) + " %",
             "Calcul basé sur " + count(usable) +
                 " lot(s) disposant de quantités d'entrée et de sortie exploitables et d'une unité renseignée.",
             "Comparer les rendements entre lots de même produit et même procédé. Aucun seuil de performance "
             "zootechnique n'est supposé."});
    return out;
}

std::vector<Conseil> withLivestockAdvice(std::vector<Conseil> out, std::vector<Conseil> livestock, bool noSourceRows)
{
    // Livestock advice is appended after the operational advice, and the stable sort keeps that
    // order between items of equal priority.
    for (auto& conseil : livestock)
        out.push_back(std::move(conseil));
    // This test comes before the general one because it is the more specific. Once it has added
    // its item, the list is no longer empty and the next test fails, so at most one placeholder
    // appears. Any livestock advice prevents both.
    if (out.empty() && noSourceRows)
        out.push_back({"vide", "Information", "Données", "Aucune donnée opérationnelle à analyser",
                       "Les sources Qualité, Logistique et Transformation ne contiennent aucun enregistrement "
                       "exploitable.",
                       "Enregistrer des contrôles, livraisons ou lots dans les modules concernés, puis actualiser les "
                       "conseils."});
    if (out.empty())
        out.push_back({"suivi", "Information", "Suivi", "Aucune alerte détectée par les règles actuelles",
                       "Les statuts et résultats reconnus ne déclenchent aucune alerte pour les données actuellement "
                       "présentes.",
                       "Poursuivre le suivi régulier des opérations. L'absence d'alerte ne garantit pas l'absence de "
                       "risque."});
    // The lowest rank comes first. Stability matters, since many items share a priority and a
    // plain sort could shuffle them from one display to the next.
    std::stable_sort(out.begin(), out.end(), [](const Conseil& a, const Conseil& b) {
        return priorityRank(a.priorite) < priorityRank(b.priorite);
    });
    return out;
}

std::vector<Conseil> buildAdvice(const std::vector<const json::object*>& quality,
                                 const std::vector<const json::object*>& logistics,
                                 const std::vector<const json::object*>& processing, std::vector<Conseil> livestock)
{
    // The last argument is true only when all three lists are empty. Rows that trigger no rule
    // therefore lead to the "suivi" placeholder and not to "vide".
    return withLivestockAdvice(operationalAdvice(quality, logistics, processing), std::move(livestock),
                               quality.empty() && logistics.empty() && processing.empty());
}

} // namespace ornaki::decision
