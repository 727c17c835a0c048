// The national dashboard and business intelligence drawn from their figures, whatever computed them: this
// installation's registers, or the central database's records of every installation (`app/central/`). The
// choices are kept in a form object the caller owns; the routes and their URLs are the same in both.
#pragma once

#include "core/html.hpp"
#include "core/http.hpp"
#include "decision/intelligence_rules.hpp"
#include "decision/national_rules.hpp"

#include <string>
#include <string_view>

namespace ornaki::decision {

// What the national dashboard says of where its figures come from.
struct NationalWording
{
    std::string tag = "● HORS LIGNE";
    std::string perimeter = "Périmètre : données enregistrées dans cette installation ORNAKI Bovara. Aucun chiffre "
                            "présenté ici ne constitue une statistique nationale officielle.";
    std::string lotsWhere = "présents dans le registre local";
    std::string footer = "ORNAKI Bovara · Données locales exclusivement · Lecture seule · Hors ligne · Unités de "
                         "production conservées séparément · Aucun ajout aux stocks.";
};

NationalFilters nationalFilters(const json::object& form);
// `POST /national/filtre`: a new region clears the department and the commune; a new department the commune.
void chooseNationalPlace(json::object& form, const Request& request);
// `POST /national/filiere?id=`: the chain, and the species choice cleared.
void chooseNationalChain(json::object& form, std::string_view id);
// `POST /national/actualiser`: every choice but the chain back to all.
void resetNationalChoices(json::object& form);
Html nationalView(const National& n, const NationalFilters& filters, const NationalWording& wording = {});

struct IntelligenceWording
{
    std::string sentence = "Tableau de bord décisionnel · Indicateurs calculés à partir des données locales "
                           "réellement enregistrées dans ORNAKI Bovara.";
    std::string footer = "Actualisation manuelle · Données conservées uniquement sur cet appareil · Les résultats "
                         "dépendent des enregistrements présents et des formats de stockage des modules.";
};

// The category chosen in the form ("Toutes" when none or unknown).
std::string intelligenceCategory(const json::object& form);
Html intelligenceView(const Intelligence& bi, std::string_view category, const IntelligenceWording& wording = {});
// The activity bars alone, as an out-of-band swap with `oob` (the category choice redraws only them).
Html intelligenceBars(const Intelligence& bi, std::string_view category, bool oob);

} // namespace ornaki::decision
