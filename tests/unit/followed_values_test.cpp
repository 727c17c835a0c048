// Values the register layer keeps for a screen (counters, sums, orders, the records a screen lists, the alerts'
// findings) follow each operation's record edits: the screen drawn from them must equal the screen drawn once
// every kept value is made again from the rows.
#include "test_support.hpp"

#include "core/app_state.hpp"
#include "core/helpers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ornaki {
namespace {

namespace K = StorageKey;

// Throws on text that is not JSON or not an object, so a slip in the test data stops the test at
// once.
json::object record(const char* text)
{
    return json::parse(text).as_object();
}

// One step of a case. apply only stages its changes on the operation it receives; the test commits
// them, so a step that touches several records or registers is still one operation.
struct Edit
{
    const char* what;
    std::function<void(MultiKeyWrite&)> apply;
};

// The edits run in order, each on what the one before it left. Moving or removing one changes what
// the later ones start from.
struct Case
{
    const char* name;
    // Storage key and the JSON array stored under it before the application starts.
    std::vector<std::pair<std::string_view, const char*>> stored;
    std::vector<Request> drawing; // the requests whose answers make up what is compared
    std::vector<Edit> edits;
};

// Splits the query off the path, so "/module?id=alertes" becomes the path "/module" with id =
// alertes. This lets the cases write requests as plain addresses.
Request request(const char* method, std::string path, FormFields form = {})
{
    Request r;
    r.method = method;
    auto question = path.find('?');
    if (question != std::string::npos) {
        // The query is read before the path is cut on the next line; the other way round it would
        // be lost.
        r.query = parseUrlEncoded(path.substr(question + 1));
        path.resize(question);
    }
    r.path = path;
    r.form = std::move(form);
    return r;
}

std::vector<Request> screen(const std::string& module)
{
    return {request("GET", "/module?id=" + module)};
}

// q2 is the entry the screen does not list: its result starts with a small letter, where the later
// edit writes "Non conforme".
const char* CHECKS = R"([
    {"id":"q1","date":"2025-03-01","produitLot":"Lait A","resultat":"Conforme","observations":""},
    {"id":"q2","date":"2025-03-02","produitLot":"Lait B","resultat":"non conforme","observations":""},
    {"id":"q3","date":"2025-03-03","produitLot":"Lait C","resultat":"À vérifier","observations":""}])";

// d2 has a status that is not read, and it stands before d5 and d6. In the rows d5 is third, but
// among the listed deliveries it is second, so a follower that mixes up the two positions would
// change the wrong one.
const char* DELIVERIES = R"([
    {"id":"d1","date":"2025-03-01","reference":"LIV-1","produit":"Lait","quantite":"10","origine":"A","destination":"B",
     "transporteur":"T","statut":"Planifiée","observations":""},
    {"id":"d2","date":"2025-03-02","reference":"LIV-2","produit":"Lait","quantite":"10","origine":"A","destination":"B",
     "transporteur":"T","statut":"Perdue","observations":""},
    {"id":"d5","date":"2025-03-02","reference":"LIV-5","produit":"Lait","quantite":"10","origine":"A","destination":"B",
     "transporteur":"T","statut":"Planifiée","observations":""},
    {"id":"d6","date":"2025-03-02","reference":"LIV-6","produit":"Lait","quantite":"10","origine":"A","destination":"B",
     "transporteur":"T","statut":"Planifiée","observations":""}])";

// Two females, so that one can carry the open mating, the weighings and the reminder while the
// other takes the closed birth and, later, the treatment.
const char* ANIMALS = R"([
    {"id":"f1","code":"ANI-0001","identifiant":"VACHE-1","espece":"Bovin","sexe":"Femelle","statut":"Présent",
     "dateNaissance":"2020-01-01","troupeauId":""},
    {"id":"f2","code":"ANI-0002","identifiant":"VACHE-2","espece":"Bovin","sexe":"Femelle","statut":"Présent",
     "dateNaissance":"2020-01-01","troupeauId":""}])";

// One event still open, due on 2025-03-20, and one closed in 2024, so both filters of the screen
// have something to show from the start.
const char* EVENTS = R"([
    {"id":"e1","code":"REP-0001","femelleId":"f1","maleId":"","methode":"Insémination artificielle",
     "dateSaillie":"2024-06-01","diagnostic":"Gestante","dateMiseBasPrevue":"2025-03-20","dateMiseBas":"",
     "issue":"En attente","nbNes":0,"nbVivants":0,"petitsIds":[],"observations":""},
    {"id":"e2","code":"REP-0002","femelleId":"f2","maleId":"","methode":"Insémination artificielle",
     "dateSaillie":"2024-01-01","diagnostic":"Gestante","dateMiseBasPrevue":"2024-10-10","dateMiseBas":"2024-10-09",
     "issue":"Mise bas normale","nbNes":2,"nbVivants":1,"petitsIds":[],"observations":""}])";

// Two units and two years: 12 litres at 300 and 5.5 kg at 2000, which come to 3600 and 11000.
const char* PRODUCTIONS = R"([
    {"id":"p1","code":"PRD-0001","produit":"Lait","unite":"litres","quantite":12,"prixUnitaire":300,
     "dateProduction":"2025-03-01","eleveurId":"","elevageId":"","troupeauId":"","animalId":""},
    {"id":"p2","code":"PRD-0002","produit":"Viande","unite":"kg","quantite":5.5,"prixUnitaire":2000,
     "dateProduction":"2024-03-01","eleveurId":"","elevageId":"","troupeauId":"","animalId":""}])";

const char* FINANCES = R"([
    {"id":"o1","code":"FIN-0001","type":"Recette","montant":1000,"date":"2025-03-01","categorie":"Vente"},
    {"id":"o2","code":"FIN-0002","type":"Dépense","montant":400,"date":"2025-03-02","categorie":"Achat"}])";

const char* SALES = R"([
    {"id":"v1","code":"VTE-0001","date":"2025-01-01","client":"Client","nature":"Produit","produit":"Lait",
     "quantite":1,"unite":"litres","prixUnitaire":5000,"total":5000,"paiement":"Espèces"}])";

// r2 has a negative amount and is not read. A sum kept up to date must neither count it now nor
// subtract it when it is replaced later.
const char* RECEIPTS = R"([
    {"id":"r1","code":"REC-0001","venteId":"v1","venteCode":"VTE-0001","montant":1000,"mode":"Espèces",
     "date":"2025-01-02","financeId":"o1","financeCode":"FIN-0001"},
    {"id":"r2","code":"REC-0002","venteId":"v1","venteCode":"VTE-0001","montant":-5,"mode":"Espèces",
     "date":"2025-01-03","financeId":"o9","financeCode":"FIN-0009"}])";

// The reminder of 2025-03-10 is already past on the test clock's day, 2025-03-14.
const char* CARE = R"([
    {"id":"s1","statut":"Réalisé","type":"Vaccination","cible":"Animal","animalId":"f1","troupeauId":"",
     "date":"2025-01-01","prochainRappel":"2025-03-10","motif":"Charbon","produit":"","delaiAttenteJours":0}])";

// Newest first: the animal went from 300 to 290, which is the weight loss that the first edit of
// the alerts case ends.
const char* WEIGHINGS = R"([
    {"id":"w2","animalId":"f1","date":"2025-02-01","poids":290,"methode":"Balance"},
    {"id":"w1","animalId":"f1","date":"2025-01-01","poids":300,"methode":"Balance"}])";

// Each case mixes additions at either end, replacements and removals, and most of the lists also
// hold a record the screen does not read. Those are the places where following an edit can drift
// from reading the rows again.
std::vector<Case> cases()
{
    return {
        {"quality checks, one of them not listed",
         {{K::qualite, CHECKS}},
         screen("qualite-tracabilite"),
         {{"a check added last",
           [](MultiKeyWrite& op) {
               // Added at the end, while most of the other additions go to the front; no existing
               // row changes position.
               op.records(K::qualite)
                   .append(record(
                       R"({"id":"q4","date":"2025-03-04","produitLot":"Lait D","resultat":"Conforme","observations":""})"));
           }},
          {"a listed check made unreadable",
           [](MultiKeyWrite& op) {
               // put replaces the record with the same id. The new result is not one the screen
               // reads, so q1 must leave the list and whatever was counted for it.
               op.records(K::qualite)
                   .put(record(
                       R"({"id":"q1","date":"2025-03-01","produitLot":"Lait A","resultat":"?","observations":""})"));
           }},
          {"the unread check made readable",
           [](MultiKeyWrite& op) {
               // The reverse: q2 was in the rows all along and now has to appear in its own place,
               // between q1 and q3, not at the end.
               op.records(K::qualite)
                   .put(record(
                       R"({"id":"q2","date":"2025-03-02","produitLot":"Lait B","resultat":"Non conforme","observations":""})"));
           }},
          {"a check added first and another removed",
           [](MultiKeyWrite& op) {
               // Two edits in one operation that cancel out in number: one "À vérifier" comes in
               // at the front and another goes, so the count stays at one while the list changes.
               op.records(K::qualite)
                   .prepend(record(
                       R"({"id":"q0","date":"2025-03-05","produitLot":"Lait E","resultat":"À vérifier","observations":""})"));
               op.records(K::qualite).remove("q3");
           }}}},
        {"deliveries",
         {{K::logistique, DELIVERIES}},
         {request("POST", "/logistique/filtre", {{"recherche", "liv"}}), request("GET", "/module?id=logistique")},
         {{"a delivery after the unread one renamed",
           [](MultiKeyWrite& op) {
               // The new reference no longer contains "liv", so the delivery must also drop out of
               // the searched list, not just change its text.
               op.records(K::logistique)
                   .put(record(R"({"id":"d5","date":"2025-03-02","reference":"ZZZ-5","produit":"Lait","quantite":"10",
                        "origine":"A","destination":"B","transporteur":"T","statut":"Planifiée","observations":""})"));
           }},
          {"a delivery delivered",
           [](MultiKeyWrite& op) {
               // Only the status differs from the stored d1, so the delivery moves from one state
               // to the other and the number of deliveries stays the same.
               op.records(K::logistique)
                   .put(record(R"({"id":"d1","date":"2025-03-01","reference":"LIV-1","produit":"Lait","quantite":"10",
                        "origine":"A","destination":"B","transporteur":"T","statut":"Livrée","observations":""})"));
           }},
          {"the unread delivery removed, another added first",
           [](MultiKeyWrite& op) {
               // Removing d2 moves d5 from third to second, and the addition at the front moves it
               // back to third. Both shifts belong to one commit and must be followed in turn.
               op.records(K::logistique).remove("d2");
               op.records(K::logistique)
                   .prepend(record(R"({"id":"d3","date":"2025-03-03","reference":"LIV-3","produit":"Viande",
                        "quantite":"5","origine":"A","destination":"C","transporteur":"T","statut":"En cours",
                        "observations":""})"));
           }}}},
        {"reproduction events, listed in their own order",
         {{K::animaux, ANIMALS}, {K::reproduction, EVENTS}},
         {request("POST", "/reproduction/filtre", {{"filtre", "Tous"}}),
          request("POST", "/reproduction/filtre", {{"filtre", "Terminés"}}),
          request("POST", "/reproduction/filtre", {{"filtre", "En cours"}}), request("GET", "/module?id=reproduction")},
         {{"a mating added, due before the other",
           [](MultiKeyWrite& op) {
               // It is due on 2025-03-16, before e1 on 2025-03-20, so its place in the list comes
               // from the due date and not from its being added first.
               op.records(K::reproduction).prepend(record(R"({"id":"e3","code":"REP-0003","femelleId":"f2","maleId":"",
                        "methode":"Insémination artificielle","dateSaillie":"2024-06-20","diagnostic":"Non fait",
                        "dateMiseBasPrevue":"2025-03-16","dateMiseBas":"","issue":"En attente","nbNes":0,
                        "nbVivants":0,"petitsIds":[],"observations":""})"));
           }},
          {"a birth closes the first",
           [](MultiKeyWrite& op) {
               // The birth date and the outcome move e1 from the open events to the finished ones,
               // so more than one of the filtered lists changes at once.
               op.records(K::reproduction).put(record(R"({"id":"e1","code":"REP-0001","femelleId":"f1","maleId":"",
                        "methode":"Insémination artificielle","dateSaillie":"2024-06-01","diagnostic":"Gestante",
                        "dateMiseBasPrevue":"2025-03-20","dateMiseBas":"2025-03-12","issue":"Mise bas normale",
                        "nbNes":1,"nbVivants":1,"petitsIds":[],"observations":""})"));
           }},
          {"the closed one of last year removed",
           [](MultiKeyWrite& op) { op.records(K::reproduction).remove("e2"); }}}},
        {"productions and the dashboard's sums",
         {{K::production, PRODUCTIONS}, {K::finances, FINANCES}},
         {request("GET", "/module?id=production"), request("GET", "/module?id=dashboard")},
         {{"a production of a new unit added first",
           [](MultiKeyWrite& op) {
               // Adds 2 kg worth 200 beside the 5.5 kg of p2, in a product that no stored row has
               // yet.
               op.records(K::production)
                   .prepend(record(R"({"id":"p3","code":"PRD-0003","produit":"Laine","unite":"kg","quantite":2,
                        "prixUnitaire":100,"dateProduction":"2025-03-02","eleveurId":"","elevageId":"",
                        "troupeauId":"","animalId":""})"));
           }},
          {"the milk's quantity changed and an expense added",
           [](MultiKeyWrite& op) {
               // From 12 to 20 litres at 300, the value goes from 3600 to 6000. Following this
               // needs the old record as well as the new one, to take off the former amount.
               op.records(K::production)
                   .put(record(R"({"id":"p1","code":"PRD-0001","produit":"Lait","unite":"litres","quantite":20,
                        "prixUnitaire":300,"dateProduction":"2025-03-01","eleveurId":"","elevageId":"",
                        "troupeauId":"","animalId":""})"));
               // A second register in the same commit: expenses go from 400 to 450, and the
               // dashboard draws on both registers.
               op.records(K::finances)
                   .prepend(record(
                       R"({"id":"o3","code":"FIN-0003","type":"Dépense","montant":50,"date":"2025-03-03","categorie":"Achat"})"));
           }},
          {"a production and an operation removed",
           [](MultiKeyWrite& op) {
               // o1 is the only income, so its sum must come back to exactly 0.
               op.records(K::production).remove("p2");
               op.records(K::finances).remove("o1");
           }}}},
        {"receipts, one of them not read",
         {{K::ventes, SALES}, {K::encaissements, RECEIPTS}, {K::finances, FINANCES}},
         screen("ventes-achats"),
         {{"a receipt added first",
           [](MultiKeyWrite& op) {
               // With r1 this makes 1000 + 500 = 1500 received of the 5000 sold.
               op.records(K::encaissements)
                   .prepend(record(R"({"id":"r3","code":"REC-0003","venteId":"v1","venteCode":"VTE-0001",
                        "montant":500,"mode":"Espèces","date":"2025-01-04","financeId":"o2","financeCode":"FIN-0002"})"));
           }},
          {"the unread receipt mended",
           [](MultiKeyWrite& op) {
               // The amount goes from -5 to 5, so the receipt counts for the first time: 1500
               // becomes 1505, not 1510. Once r1 is removed, 505 remain.
               op.records(K::encaissements)
                   .put(record(R"({"id":"r2","code":"REC-0002","venteId":"v1","venteCode":"VTE-0001","montant":5,
                        "mode":"Espèces","date":"2025-01-03","financeId":"o9","financeCode":"FIN-0009"})"));
           }},
          {"a receipt removed", [](MultiKeyWrite& op) { op.records(K::encaissements).remove("r1"); }}}},
        {"alerts naming an animal",
         {{K::animaux, ANIMALS}, {K::reproduction, EVENTS}, {K::sante, CARE}, {K::pesees, WEIGHINGS}},
         screen("alertes"),
         {{"a weighing that ends the weight loss",
           [](MultiKeyWrite& op) {
               // Placed first like the other recent weighings: 320 follows 290, so the last step
               // is now a gain.
               op.records(K::pesees).prepend(
                   record(R"({"id":"w3","animalId":"f1","date":"2025-03-01","poids":320,"methode":"Balance"})"));
           }},
          {"the animal renamed",
           [](MultiKeyWrite& op) {
               // Only the animal's record changes, while the alerts that show its name come from
               // the events, care and weighings. They must follow a register other than their own.
               op.records(K::animaux)
                   .put(record(R"({"id":"f1","code":"ANI-0001","identifiant":"VACHE-UN","espece":"Bovin",
                        "sexe":"Femelle","statut":"Présent","dateNaissance":"2020-01-01","troupeauId":""})"));
           }},
          {"its reminder done again",
           [](MultiKeyWrite& op) {
               // The same vaccination for the same animal and motive, done on 2025-03-12, answers
               // the reminder of s1; the next one is due a year later.
               op.records(K::sante).prepend(record(R"({"id":"s2","statut":"Réalisé","type":"Vaccination",
                   "cible":"Animal","animalId":"f1","troupeauId":"","date":"2025-03-12","prochainRappel":"2026-03-12",
                   "motif":"Charbon","produit":"","delaiAttenteJours":0})"));
           }},
          {"a treatment with a withdrawal period",
           [](MultiKeyWrite& op) {
               // Ten days from 2025-03-10 end on 2025-03-20, so the withdrawal period is still
               // running on the test clock's day.
               op.records(K::sante).prepend(record(R"({"id":"s3","statut":"Réalisé","type":"Traitement",
                   "cible":"Animal","animalId":"f2","troupeauId":"","date":"2025-03-10","prochainRappel":"",
                   "motif":"Mammite","produit":"","delaiAttenteJours":10})"));
           }},
          {"the first reminder's motive changed",
           [](MultiKeyWrite& op) {
               // The motive is part of what ties a reminder to its repeat. It changes in the same
               // commit that removes the repeat, so the alert for s1 comes back under the new
               // motive.
               op.records(K::sante).put(record(R"({"id":"s1","statut":"Réalisé","type":"Vaccination",
                   "cible":"Animal","animalId":"f1","troupeauId":"","date":"2025-01-01","prochainRappel":"2025-03-10",
                   "motif":"Pasteurellose","produit":"","delaiAttenteJours":0})"));
               op.records(K::sante).remove("s2");
           }},
          {"the treatment removed", [](MultiKeyWrite& op) { op.records(K::sante).remove("s3"); }}}},
    };
}

// Each edit is drawn twice, first from the values that followed it, then after those have been
// dropped and made again from the rows. The two pages must be the same text.
TEST(FollowedValues, ScreensDrawnFromFollowedValuesEqualScreensDrawnAfresh)
{
    for (const Case& c : cases()) {
        // A new application for each case, so no stored record or kept value passes from one to
        // the next.
        test::AppFixture app;
        Registers& registers = app.app->state().registers;
        // Written straight to the store before the start request, so the registers first meet
        // these rows as stored data and not as edits.
        for (const auto& [key, text] : c.stored)
            ASSERT_TRUE(saveCollection(app.app->state().store, key, json::parse(text).as_array())) << c.name;
        app.send("GET", "/demarrage");
        // Joins the answers in the order listed. The order matters because filter requests come
        // before the plain screen request.
        auto draw = [&] {
            std::string out;
            for (const Request& r : c.drawing)
                out += app.app->handle(r).body;
            return out;
        };
        // This first drawing also makes the kept values exist. Without it the first edit would
        // have nothing to update, and the comparison would prove nothing.
        std::string before = draw();
        for (const Edit& edit : c.edits) {
            MultiKeyWrite op = registers.operation();
            edit.apply(op);
            ASSERT_TRUE(op.commit()) << c.name << " · " << edit.what;
            // Must come before forget, as it is the drawing that relies on the followed values.
            std::string followed = draw();
            registers.forget();
            std::string afresh = draw();
            EXPECT_EQ(followed, afresh) << c.name << " · " << edit.what;
            // Guards against an edit with no visible effect, for which the equality above would
            // hold even if nothing were followed.
            EXPECT_NE(followed, before) << c.name << " · " << edit.what << ": the edit shows";
            // The next edit is compared with this drawing. Its values have just been made again
            // from the rows, so an error in one step is not carried into the next.
            before = followed;
        }
    }
}

} // namespace
} // namespace ornaki
