/*
 * Reads the central database through libpq and turns its rows into the figures of the national
 * dashboard and business intelligence. `readCentral` lists the installations in one transaction,
 * then takes each one's figures from the cache or has `readInstallation` read them in a
 * transaction of their own, and `add` merges them into one result. Within an installation
 * `readNational` runs before `readIntelligence`, and both fill the same `CentralReading`. Errors
 * travel in one shared string: the first message is kept and the steps that follow stop on it. The
 * figures refer to one another by position, so holders, species and volume keys are renumbered
 * when installations are merged.
 */
#include "central/central_reading.hpp"

#include "core/text.hpp"
#include "decision/decision_rules.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace ornaki::central {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The fixed fragment that narrows a query to one installation (its identity bound as $1), or nothing.
constexpr std::string_view SCOPE = "{INSTALLATION}";

// Runs the queries of one scope and remembers the first failure. It keeps references to the
// installation and the error string, so both must outlive it, and an error already in the string
// makes `failed` true from the start.
class Reader
{
public:
    Reader(PGconn* connection, const std::string& installation, std::string& error)
        : connection_(connection), installation_(installation), error_(error)
    {
    }

    // Runs `sql` with its scope filled in for the table alias `e`; an empty result when the server refuses.
    Result query(std::string sql)
    {
        std::size_t at = sql.find(SCOPE);
        bool scoped = !installation_.empty();
        // The replacement text does not contain the mark, so the loop ends once the last mark is
        // filled. A query may hold several marks, all bound to the same $1.
        while (at != std::string::npos) {
            sql.replace(at, SCOPE.size(), scoped ? "AND e.installation = $1::uuid" : "");
            at = sql.find(SCOPE);
        }
        // The value is sent just when the text has a $1 to receive it: PostgreSQL refuses a call
        // whose number of values differs from the number of parameters.
        const char* values[] = {installation_.c_str()};
        Result result(PQexecParams(connection_, sql.c_str(), scoped ? 1 : 0, nullptr, scoped ? values : nullptr,
                                   nullptr, nullptr, 0),
                      PQclear);
        // Keeps the first message. Once a statement fails, PostgreSQL rejects the rest of the
        // transaction with a general message that would hide the real cause.
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK && error_.empty()) {
            error_ = PQerrorMessage(connection_);
            // libpq messages may run over several lines and end with a line break; the first line
            // is kept for display.
            if (auto end = error_.find('\n'); end != std::string::npos)
                error_.resize(end);
        }
        return result;
    }
    bool failed() const { return !error_.empty(); }

private:
    PGconn* connection_;
    const std::string& installation_;
    std::string& error_;
};

// A NULL column comes back as empty text, so callers cannot tell it from a stored "".
std::string text(PGresult* result, int row, int column)
{
    return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
}
// Expects a column of whole digits, as `count(*)` or a sum of such counts gives. A NULL reads as
// empty text and so as 0.
std::size_t count(PGresult* result, int row, int column)
{
    return static_cast<std::size_t>(std::strtoull(PQgetvalue(result, row, column), nullptr, 10));
}
// NULL is 0 here, which suits a sum over no values, such as the total yield when no lot has one.
double number(PGresult* result, int row, int column)
{
    return PQgetisnull(result, row, column) ? 0.0 : std::strtod(PQgetvalue(result, row, column), nullptr);
}

// The holders (farms, then breeders) grouped by their place as written: count and surface.
constexpr const char* HOLDERS = R"sql(
SELECT e.registre, ornaki_texte(e.corps -> 'region'), ornaki_texte(e.corps -> 'departement'),
       ornaki_texte(e.corps -> 'commune'), count(*),
       sum(greatest(0, coalesce(ornaki_nombre(e.corps -> 'superficie'), 0)))
FROM ornaki_enregistrements e
WHERE NOT e.supprime AND e.id <> '' AND e.registre IN ('elevages', 'eleveurs') {INSTALLATION}
GROUP BY 1, 2, 3, 4
ORDER BY 1, 2, 3, 4
)sql";

// The place of a group's holder: the farm of its `elevageId`, else the breeder of its `eleveurId`, in its own
// installation, found through the primary key whatever the planner's estimates (columns: holder's register,
// region, department, commune).
constexpr const char* HOLDER_JOINS = R"sql(
LEFT JOIN ornaki_enregistrements f
    ON r.farm <> '' AND f.installation = r.installation AND f.registre = 'elevages' AND f.id = r.farm
       AND NOT f.supprime
LEFT JOIN ornaki_enregistrements b
    ON f.id IS NULL AND r.breeder <> '' AND b.installation = r.installation AND b.registre = 'eleveurs'
       AND b.id = r.breeder AND NOT b.supprime
)sql";
// These four columns go together and in this order, because `holderAt` reads them from the first
// one onwards. When neither join finds a holder the register is '', which becomes holder -1. The
// farm is taken before the breeder.
constexpr const char* HOLDER_PLACE = R"sql(
coalesce(f.registre, b.registre, ''), ornaki_texte(coalesce(f.corps, b.corps) -> 'region'),
ornaki_texte(coalesce(f.corps, b.corps) -> 'departement'), ornaki_texte(coalesce(f.corps, b.corps) -> 'commune')
)sql";

// The animals grouped within each installation first (species, status, holder's ids), then by the holder's place.
std::string animalsQuery()
{
    // Grouping first keeps the joins small: 40 animals with the same species, status and holder in
    // one installation become one row with n = 40. The installation stays in that group because
    // the joins look for the holder inside it. The result's columns are species, status, the four
    // of the place and the number of animals, at positions 0 to 6.
    return std::string(R"sql(
WITH r AS (
    SELECT e.installation, ornaki_texte(e.corps -> 'espece') AS espece, ornaki_texte(e.corps -> 'statut') AS statut,
           ornaki_texte_net(e.corps -> 'elevageId') AS farm, ornaki_texte_net(e.corps -> 'eleveurId') AS breeder,
           count(*) AS n
    FROM ornaki_enregistrements e
    WHERE e.registre = 'animaux' AND NOT e.supprime AND e.id <> '' {INSTALLATION}
    GROUP BY 1, 2, 3, 4, 5)
)sql") + "SELECT r.espece, r.statut, " +
           HOLDER_PLACE + ", sum(r.n) FROM r " + HOLDER_JOINS + " GROUP BY 1, 2, 3, 4, 5, 6 ORDER BY 1, 2, 3, 4, 5, 6";
}

// A production record's species: of its animal, else of its herd.
std::string productionQuery()
{
    // The herd is looked up only when the animal is not found; an animal that exists without a
    // species gives an empty species, not the herd's. A missing or negative quantity adds 0 but
    // its record is still counted. Columns: species at 0, place at 1 to 4, product, unit, records
    // and quantity at 5 to 8.
    return std::string(R"sql(
WITH r AS (
    SELECT e.installation, ornaki_texte_net(e.corps -> 'animalId') AS animal,
           ornaki_texte_net(e.corps -> 'troupeauId') AS herd, ornaki_texte_net(e.corps -> 'elevageId') AS farm,
           ornaki_texte_net(e.corps -> 'eleveurId') AS breeder, ornaki_texte(e.corps -> 'produit') AS produit,
           ornaki_texte(e.corps -> 'unite') AS unite, count(*) AS n,
           sum(greatest(0, coalesce(ornaki_nombre(e.corps -> 'quantite'), 0))) AS quantite
    FROM ornaki_enregistrements e
    WHERE e.registre = 'production' AND NOT e.supprime AND e.id <> '' {INSTALLATION}
    GROUP BY 1, 2, 3, 4, 5, 6, 7)
)sql") +
           "SELECT CASE WHEN a.id IS NOT NULL THEN ornaki_texte(a.corps -> 'espece') ELSE "
           "ornaki_texte(t.corps -> 'espece') END, " +
           HOLDER_PLACE + R"sql(, r.produit, r.unite, sum(r.n), sum(r.quantite)
FROM r
LEFT JOIN ornaki_enregistrements a
    ON r.animal <> '' AND a.installation = r.installation AND a.registre = 'animaux' AND a.id = r.animal
       AND NOT a.supprime
LEFT JOIN ornaki_enregistrements t
    ON a.id IS NULL AND r.herd <> '' AND t.installation = r.installation AND t.registre = 'troupeaux'
       AND t.id = r.herd AND NOT t.supprime
)sql" + HOLDER_JOINS +
           " GROUP BY 1, 2, 3, 4, 5, 6, 7 ORDER BY 1, 2, 3, 4, 5, 6, 7";
}

// A row needs a threshold above 0, so a missing or zero threshold raises nothing. Reaching the
// threshold is enough: 5 left with a threshold of 5 is listed, 6 is not. A missing quantity counts
// as 0 and is therefore listed.
constexpr const char* STOCK_ALERTS = R"sql(
SELECT ornaki_texte(e.corps -> 'produit'), ornaki_texte(e.corps -> 'unite'),
       coalesce(ornaki_nombre(e.corps -> 'quantite'), 0), ornaki_nombre(e.corps -> 'seuilAlerte')
FROM ornaki_enregistrements e
WHERE e.registre = 'stocks' AND NOT e.supprime AND e.id <> '' {INSTALLATION}
  AND coalesce(ornaki_nombre(e.corps -> 'seuilAlerte'), 0) > 0
  AND coalesce(ornaki_nombre(e.corps -> 'quantite'), 0) <= ornaki_nombre(e.corps -> 'seuilAlerte')
ORDER BY e.installation, e.id
)sql";

// Business intelligence: per register its records (the partial index of the records not deleted is enough), then
// the counters over the six registers that hold them (texts compared as stored).
constexpr const char* REGISTER_COUNTS = R"sql(
SELECT e.registre, count(*)
FROM ornaki_enregistrements e
WHERE NOT e.supprime AND e.id <> '' AND e.registre IN ('eleveurs', 'elevages', 'paturages', 'troupeaux', 'animaux', 'sante',
    'reproduction', 'pesees', 'production', 'distributions', 'rotations', 'stocks', 'equipements', 'personnel',
    'formations', 'qualite', 'logistique', 'transformation') {INSTALLATION}
GROUP BY 1
)sql";
// `readIntelligence` reads these columns by position, so a new one inserted in the middle would
// shift those after it. The yield is output over input as a percentage: 150 from 200 gives 75. It
// is NULL without a positive input, an output of at least 0 and a unit, and the last two columns,
// number and sum of yields, skip the NULLs.
constexpr const char* COUNTERS = R"sql(
SELECT
    count(*) FILTER (WHERE e.registre = 'animaux' AND ornaki_texte(e.corps -> 'statut') = 'Présent'),
    count(*) FILTER (WHERE e.registre = 'logistique' AND ornaki_texte(e.corps -> 'statut') = 'Livrée'),
    count(*) FILTER (WHERE e.registre = 'transformation' AND ornaki_texte(e.corps -> 'statut') = 'Terminée'),
    count(*) FILTER (WHERE e.registre = 'sante' AND ornaki_texte(e.corps -> 'statut') = 'Planifié'),
    count(*) FILTER (WHERE e.registre = 'reproduction' AND ornaki_texte(e.corps -> 'issue') = 'En attente'
                       AND ornaki_texte(e.corps -> 'diagnostic') <> 'Vide'),
    count(*) FILTER (WHERE e.registre = 'logistique' AND ornaki_texte(e.corps -> 'statut') = 'Planifiée'),
    count(*) FILTER (WHERE e.registre = 'logistique' AND ornaki_texte(e.corps -> 'statut') = 'En cours'),
    count(*) FILTER (WHERE e.registre = 'transformation' AND ornaki_texte(e.corps -> 'statut') = 'En cours'),
    count(*) FILTER (WHERE e.registre = 'qualite' AND ornaki_texte(e.corps -> 'resultat') = 'Non conforme'),
    count(*) FILTER (WHERE e.registre = 'qualite' AND ornaki_texte(e.corps -> 'resultat') = 'À vérifier'),
    count(y.rendement), sum(y.rendement)
FROM ornaki_enregistrements e
CROSS JOIN LATERAL (
    SELECT CASE WHEN e.registre = 'transformation' AND ornaki_nombre(e.corps -> 'quantiteEntree') > 0
                     AND ornaki_nombre(e.corps -> 'quantiteSortie') >= 0
                     AND ornaki_texte_net(e.corps -> 'unite') <> ''
                THEN ornaki_nombre(e.corps -> 'quantiteSortie') / ornaki_nombre(e.corps -> 'quantiteEntree') * 100
           END AS rendement) AS y
WHERE NOT e.supprime AND e.id <> ''
  AND e.registre IN ('animaux', 'logistique', 'transformation', 'sante', 'reproduction', 'qualite') {INSTALLATION}
)sql";

// The installations; their records counted only when asked (every record of every installation is read); last,
// their stamp (see `STAMP`).
std::string installationsQuery(bool withCounts)
{
    // Without the counts a constant 0 holds their place, so the column positions stay the same for
    // `readCentral`. The last column must join the same fields in the same order as `STAMP`, since
    // the two texts are compared to decide whether the cache is current.
    return std::string(R"sql(
SELECT i.installation::text, i.nom, i.region,
       coalesce(to_char(i.dernier_envoi AT TIME ZONE 'UTC', 'DD/MM/YYYY "à" HH24:MI "(UTC)"'), ''),
       coalesce(to_char(i.dernier_envoi AT TIME ZONE 'UTC', 'YYYY-MM-DD'), ''), )sql") +
           (withCounts ? "(SELECT count(*) FROM ornaki_enregistrements e WHERE e.installation = i.installation AND "
                         "NOT e.supprime AND e.id <> '')"
                       : "0") +
           ", concat_ws('|', i.passe, i.position_registre, i.position_id, i.dernier_envoi, i.envoyes, "
           "i.sequence_acquittee) FROM ornaki_installations i ORDER BY i.nom, i.installation";
}

// The database names a register by its member name, while the intelligence sources carry storage
// keys; this goes from the second to the first. A key missing from the map is returned unchanged.
std::string_view memberOf(std::string_view key)
{
    for (const auto& entry : storageKeyMap())
        if (entry.key == key)
            return entry.member;
    return key;
}

using PlaceKey = std::tuple<std::string, std::string, std::string, std::string>; // register, region, dept, commune

// Holders are read first because animals and production records refer to them by their position in
// the index. A refused query leaves the index half filled, and `readInstallation` then reports
// failure so that it is neither cached nor added.
void readNational(Reader& reader, CentralReading& out)
{
    using decision::NationalIndex;
    NationalIndex& index = out.national;
    std::vector<std::string> regionNames;
    for (auto name : decision::NIGER_REGIONS)
        regionNames.push_back(decision::normaliseName(name));

    // Keyed by the place as written, not normalised, because the animal and production queries
    // return that same written text. Normalised names could make two groups of holders collide.
    std::map<PlaceKey, int> holderOf;
    Result holders = reader.query(HOLDERS);
    if (reader.failed())
        return;
    for (int row = 0; row < PQntuples(holders.get()); ++row) {
        NationalIndex::Holder h;
        std::string region = text(holders.get(), row, 1), departement = text(holders.get(), row, 2),
                    commune = text(holders.get(), row, 3);
        h.region = decision::normaliseName(region);
        h.departement = decision::normaliseName(departement);
        h.commune = decision::normaliseName(commune);
        h.departementWritten = trimmed(departement);
        h.communeWritten = trimmed(commune);
        // The position in `NIGER_REGIONS` is found by comparing normalised names. A region that
        // matches none leaves `regionIndex` at its initial value.
        for (std::size_t i = 0; i < regionNames.size(); ++i)
            if (regionNames[i] == h.region)
                h.regionIndex = static_cast<int>(i);
        h.farm = text(holders.get(), row, 0) == "elevages";
        h.count = count(holders.get(), row, 4);
        // Surface is taken from farms alone; a breeder group gets 0 even if its records carry one.
        h.surface = h.farm ? number(holders.get(), row, 5) : 0.0;
        // The position is taken before the entry is pushed, so the present size of the list is the
        // index the new holder will have.
        holderOf.emplace(PlaceKey{text(holders.get(), row, 0), region, departement, commune},
                         static_cast<int>(index.holders.size()));
        index.holders.push_back(std::move(h));
    }
    // `first` is the column where the four place columns begin, 2 for animals and 1 for
    // production. Returns -1 for a record without a holder or with a place that no holder group
    // has.
    auto holderAt = [&](PGresult* result, int row, int first) {
        std::string registre = text(result, row, first);
        if (registre.empty())
            return -1;
        auto found = holderOf.find(PlaceKey{registre, text(result, row, first + 1), text(result, row, first + 2),
                                            text(result, row, first + 3)});
        return found == holderOf.end() ? -1 : found->second;
    };

    std::unordered_map<std::string, std::size_t> speciesOf;
    // The empty species takes position 0, so records without a species have an entry to point to.
    index.species.push_back({"", ""});
    speciesOf.emplace("", 0);
    // Returns the position of a species, adding it on first sight. Entries are told apart by their
    // written form, so two spellings stay separate here even when their normalised names are
    // equal.
    auto speciesIndex = [&](std::string written) {
        if (auto found = speciesOf.find(written); found != speciesOf.end())
            return found->second;
        std::size_t at = index.species.size();
        index.species.push_back({written, decision::normaliseName(written)});
        speciesOf.emplace(std::move(written), at);
        return at;
    };

    Result animals = reader.query(animalsQuery());
    if (reader.failed())
        return;
    for (int row = 0; row < PQntuples(animals.get()); ++row) {
        NationalIndex::Animal animal;
        // The query groups before this trimming, so "X" and "X " arrive as two rows. They end up
        // with the same species index while remaining two entries with their own counts.
        animal.species = speciesIndex(trimmed(text(animals.get(), row, 0)));
        animal.present = trimmed(text(animals.get(), row, 1)) == "Présent";
        animal.holder = holderAt(animals.get(), row, 2);
        animal.count = count(animals.get(), row, 6);
        index.animals.push_back(animal);
    }

    Result production = reader.query(productionQuery());
    if (reader.failed())
        return;
    std::map<std::pair<std::string, std::string>, std::size_t> volumeOf;
    for (int row = 0; row < PQntuples(production.get()); ++row) {
        std::string produit = trimmed(text(production.get(), row, 5));
        // Product and unit together make the key, so quantities of one product in different units
        // are not added together.
        auto key = std::make_pair(produit.empty() ? std::string("Produit non renseigné") : produit,
                                  decision::normaliseUnit(text(production.get(), row, 6)));
        // `emplace` changes nothing when the key exists and returns the position given to it
        // earlier. For a new key the list's size is its position, which holds because the key is
        // pushed right after.
        auto [it, added] = volumeOf.emplace(key, index.volumeKeys.size());
        if (added)
            index.volumeKeys.push_back(key);
        NationalIndex::Record record;
        record.species = speciesIndex(trimmed(text(production.get(), row, 0)));
        record.holder = holderAt(production.get(), row, 1);
        record.volume = it->second;
        record.count = count(production.get(), row, 7);
        record.quantity = number(production.get(), row, 8);
        index.production.push_back(record);
    }

    Result alerts = reader.query(STOCK_ALERTS);
    if (reader.failed())
        return;
    for (int row = 0; row < PQntuples(alerts.get()); ++row) {
        // An unnamed product gets the same label as in the production volumes, so the alert still
        // has something to show.
        std::string produit = trimmed(text(alerts.get(), row, 0));
        index.stockAlerts.push_back({produit.empty() ? "Produit non renseigné" : produit,
                                     decision::normaliseUnit(text(alerts.get(), row, 1)), number(alerts.get(), row, 2),
                                     number(alerts.get(), row, 3)});
    }
}

// Combines two queries: records per register and the single row of counters. It also sets two
// figures of the national index, the stock rows and the lots, so `readNational` alone does not
// complete that index.
void readIntelligence(Reader& reader, CentralReading& out)
{
    Result counts = reader.query(REGISTER_COUNTS);
    if (reader.failed())
        return;
    Result counters = reader.query(COUNTERS);
    // An aggregate without GROUP BY returns exactly one row, even with no records. The test comes
    // before the counters are read at row 0.
    if (reader.failed() || PQntuples(counters.get()) != 1)
        return;
    std::map<std::string, std::size_t, std::less<>> countOf;
    for (int row = 0; row < PQntuples(counts.get()); ++row)
        countOf.emplace(text(counts.get(), row, 0), count(counts.get(), row, 1));
    // A register without records has no row in a grouped count, so its absence means 0.
    auto records = [&](std::string_view key) -> std::size_t {
        auto found = countOf.find(memberOf(key));
        return found == countOf.end() ? 0 : found->second;
    };
    auto counter = [&](int column) { return count(counters.get(), 0, column); };
    namespace K = StorageKey;
    decision::Intelligence& bi = out.intelligence;
    for (const auto& entry : decision::INTELLIGENCE_SOURCES()) {
        decision::IntelligenceSource source;
        source.source.title = entry.title;
        source.source.key = entry.key;
        source.category = entry.category;
        source.count = records(entry.key);
        bi.sources.push_back(std::move(source));
    }
    bi.countSources();
    bi.present = counter(0);
    // Animals no longer present are the difference: 120 records with 95 present give 25. Both
    // numbers use the same conditions and snapshot, so the subtraction does not go below zero.
    bi.exits = records(K::animaux) - bi.present;
    bi.deliveries = records(K::logistique);
    bi.delivered = counter(1);
    bi.lots = records(K::transformation);
    bi.finished = counter(2);
    bi.counters = {
        {"Interventions sanitaires planifiées", "Santé", counter(3)},
        {"Gestations en cours", "Reproduction", counter(4)},
        {"Livraisons planifiées", "Logistique", counter(5)},
        {"Livraisons en cours", "Logistique", counter(6)},
        {"Lots en cours", "Transformation", counter(7)},
        {"Contrôles non conformes", "Qualité", counter(8)},
        {"Contrôles à vérifier", "Qualité", counter(9)},
    };
    bi.yieldLots = counter(10);
    // Without a lot that has a yield the average stays unset, which differs from an average of 0
    // and avoids dividing by zero. Three lots whose yields add up to 240 give 80.
    if (bi.yieldLots > 0)
        bi.averageYield = number(counters.get(), 0, 11) / static_cast<double>(bi.yieldLots);

    out.national.stockRows = records(K::stocks);
    out.national.lots = bi.lots;
}

} // namespace

namespace {

// With this isolation level the statements of one transaction see the same snapshot, so a push
// arriving between two queries cannot mix old and new figures. On failure there is no transaction
// for the caller to close.
bool begin(PGconn* connection, std::string& error)
{
    Result begun(PQexec(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), PQclear);
    if (PQresultStatus(begun.get()) == PGRES_COMMAND_OK)
        return true;
    error = PQerrorMessage(connection);
    if (auto end = error.find('\n'); end != std::string::npos)
        error.resize(end);
    return false;
}

// What tells that an installation's records may have changed: its pass, position, last push and sequence.
constexpr const char* STAMP = R"sql(
SELECT concat_ws('|', passe, position_registre, position_id, dernier_envoi, envoyes, sequence_acquittee)
FROM ornaki_installations WHERE installation = $1::uuid
)sql";

// One installation's figures and the stamp they were read at, in one snapshot.
bool readInstallation(PGconn* connection, const std::string& id, InstallationFigures& figures, std::string& error)
{
    // On failure the figures must not be used: they may be partial, and the caller drops them.
    if (!begin(connection, error))
        return false;
    CentralReading one;
    Reader reader(connection, id, error);
    const char* values[] = {id.c_str()};
    // Read in the same snapshot as the figures instead of reusing the one from the list. If a push
    // ends between the two transactions, the cached figures carry the newer stamp that belongs to
    // them.
    Result stamp(PQexecParams(connection, STAMP, 1, nullptr, values, nullptr, nullptr, 0), PQclear);
    if (PQresultStatus(stamp.get()) == PGRES_TUPLES_OK && PQntuples(stamp.get()) == 1)
        figures.stamp = text(stamp.get(), 0, 0);
    readNational(reader, one);
    if (!reader.failed())
        readIntelligence(reader, one);
    // The transaction must end on both paths, since the connection is used again for the next
    // installation. A BEGIN inside one still open would not start a new snapshot.
    Result ended(PQexec(connection, reader.failed() ? "ROLLBACK" : "COMMIT"), PQclear);
    figures.national = std::move(one.national);
    figures.intelligence = std::move(one.intelligence);
    return !reader.failed();
}

// Figures with nothing in them: the eighteen sources at zero, the index with its empty species.
CentralReading emptyReading()
{
    // Gives `add` its starting point: the sources stand in the same order as in
    // `readIntelligence`, because `add` pairs them by position. It is also what the screens
    // receive when no installation has sent anything.
    CentralReading out;
    out.national.species.push_back({"", ""});
    for (const auto& entry : decision::INTELLIGENCE_SOURCES()) {
        decision::IntelligenceSource source;
        source.source.title = entry.title;
        source.source.key = entry.key;
        source.category = entry.category;
        out.intelligence.sources.push_back(std::move(source));
    }
    return out;
}

// Adds an installation's figures to the others: its entries appended, species and volume keys shared.
void add(CentralReading& into, const InstallationFigures& from)
{
    // Positions in `from` refer to its own lists, so each one is translated before its entry is
    // appended. Merging therefore goes in this order: holders, species and volume keys, then the
    // animals and records that point to them.
    decision::NationalIndex& a = into.national;
    const decision::NationalIndex& b = from.national;
    // Taken before the holders are appended. With 12 holders already there, holder 3 of the added
    // installation becomes 15, and -1 stays -1.
    int holderOffset = static_cast<int>(a.holders.size());
    a.holders.insert(a.holders.end(), b.holders.begin(), b.holders.end());
    std::vector<std::size_t> species(b.species.size());
    for (std::size_t i = 0; i < b.species.size(); ++i) {
        auto found = std::find(a.species.begin(), a.species.end(), b.species[i]);
        // For an unknown species this is the current size, which is where the push below puts it.
        // The end test also comes before that push, which may invalidate the iterator.
        species[i] = static_cast<std::size_t>(found - a.species.begin());
        if (found == a.species.end())
            a.species.push_back(b.species[i]);
    }
    std::vector<std::size_t> volumes(b.volumeKeys.size());
    for (std::size_t i = 0; i < b.volumeKeys.size(); ++i) {
        // The same product and unit from two installations share one key, so their quantities meet
        // in one volume.
        auto found = std::find(a.volumeKeys.begin(), a.volumeKeys.end(), b.volumeKeys[i]);
        volumes[i] = static_cast<std::size_t>(found - a.volumeKeys.begin());
        if (found == a.volumeKeys.end())
            a.volumeKeys.push_back(b.volumeKeys[i]);
    }
    // Works on copies, because `from` belongs to the cache and will be merged again later with its
    // own numbering.
    for (auto animal : b.animals) {
        animal.species = species[animal.species];
        animal.holder = animal.holder < 0 ? -1 : animal.holder + holderOffset;
        a.animals.push_back(animal);
    }
    for (auto record : b.production) {
        record.species = species[record.species];
        record.holder = record.holder < 0 ? -1 : record.holder + holderOffset;
        record.volume = volumes[record.volume];
        a.production.push_back(record);
    }
    a.stockRows += b.stockRows;
    a.lots += b.lots;
    a.stockAlerts.insert(a.stockAlerts.end(), b.stockAlerts.begin(), b.stockAlerts.end());

    decision::Intelligence& x = into.intelligence;
    const decision::Intelligence& y = from.intelligence;
    // Pairs the sources by position, which relies on both lists having been filled from
    // `INTELLIGENCE_SOURCES`.
    for (std::size_t i = 0; i < x.sources.size() && i < y.sources.size(); ++i)
        x.sources[i].count += y.sources[i].count;
    // Called again once the counts are summed, as `readIntelligence` does after filling them.
    x.countSources();
    x.present += y.present;
    x.exits += y.exits;
    x.delivered += y.delivered;
    x.deliveries += y.deliveries;
    x.finished += y.finished;
    x.lots += y.lots;
    // The first installation brings the labels with its counts; the later ones add theirs by
    // position.
    if (x.counters.empty())
        x.counters = y.counters;
    else
        for (std::size_t i = 0; i < x.counters.size() && i < y.counters.size(); ++i)
            x.counters[i].count += y.counters[i].count;
    // Averages are weighted by their lots. Two lots at 80 and three at 70 give 160 + 210 = 370,
    // then 370 / 5 = 74, where a plain mean would say 75. The sum is taken before `yieldLots`
    // changes, since it needs the old number.
    double sum = x.averageYield.value_or(0) * static_cast<double>(x.yieldLots) +
                 y.averageYield.value_or(0) * static_cast<double>(y.yieldLots);
    x.yieldLots += y.yieldLots;
    x.averageYield.reset();
    if (x.yieldLots > 0)
        x.averageYield = sum / static_cast<double>(x.yieldLots);
}

} // namespace

// Returns what has been gathered when an error occurs, so the caller must look at `error` before
// showing the figures. Each installation is read in its own snapshot, so two of them may reflect
// slightly different moments.
CentralReading readCentral(PGconn* connection, const std::string& installation, bool withCounts, FiguresCache& cache,
                           std::string& error)
{
    CentralReading out = emptyReading();
    // Clears the message of an earlier call, which would otherwise make the new readers report
    // failure at once.
    error.clear();
    if (!begin(connection, error))
        return out;
    {
        // The empty identity asks for no scope. It is a named variable because the reader keeps a
        // reference to it.
        std::string none;
        Reader all(connection, none, error);
        Result installations = all.query(installationsQuery(withCounts));
        if (!all.failed())
            for (int row = 0; row < PQntuples(installations.get()); ++row)
                out.installations.push_back({text(installations.get(), row, 0), text(installations.get(), row, 1),
                                             text(installations.get(), row, 2), text(installations.get(), row, 3),
                                             text(installations.get(), row, 4), count(installations.get(), row, 5),
                                             text(installations.get(), row, 6)});
        // This transaction is closed before the loop below, where `readInstallation` opens its own
        // on the same connection.
        Result ended(PQexec(connection, all.failed() ? "ROLLBACK" : "COMMIT"), PQclear);
        if (all.failed())
            return out;
    }
    // Installations gone from the database leave the cache; the others are read again only when their stamp
    // moved since their figures were read.
    std::erase_if(cache, [&](const auto& entry) {
        // Compares with the full list, not with the chosen installation, so narrowing the screen
        // to one keeps the others' figures in the cache for the way back.
        return std::none_of(out.installations.begin(), out.installations.end(),
                            [&](const InstallationRow& row) { return row.id == entry.first; });
    });
    for (const auto& row : out.installations) {
        if (!installation.empty() && row.id != installation)
            continue;
        auto cached = cache.find(row.id);
        if (cached == cache.end() || cached->second.stamp != row.stamp) {
            InstallationFigures figures;
            // Installations read before the failure are already in the cache, so the next call
            // need not read them again unless their stamps change.
            if (!readInstallation(connection, row.id, figures, error))
                return out;
            // `cached` may be at the end of the map here, so it is set to the stored entry before
            // being used below.
            cached = cache.insert_or_assign(row.id, std::move(figures)).first;
        }
        // The total is built afresh from the cached parts at each call, starting from empty
        // figures, so an installation that was read again is not counted twice.
        add(out, cached->second);
    }
    return out;
}

} // namespace ornaki::central
