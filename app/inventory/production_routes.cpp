// The production screen's own routes — the form redrawn as its choices change, the stock entry of a
// production — and the start-up recovery of a stock entry left half done.
//
// A stock entry is one operation: the journal, the batch, its movement, the posting and the journal's removal
// commit together, so a completed entry never leaves its journal behind and an interrupted one leaves nothing.
// A journal can still be found at start-up (a store restored from a backup taken mid-entry, or written by an
// older run): the recovery adds whichever of the three records is missing, never changing one already there,
// and removes it, in one operation as well.
#include "production.hpp"

#include "production_screens.hpp"

#include "core/helpers.hpp"
#include "core/register_codes.hpp"

#include <cmath>
#include <memory>

namespace ornaki::production {

namespace {

namespace K = StorageKey;

constexpr const char* ENTRY_FAILED = "Entrée en stock non enregistrée : stockage local plein ou indisponible";
constexpr const char* RECOVERY_FAILED =
    "Reprise de l’entrée en stock impossible : stockage local plein ou indisponible";
// A batch is never written over an unreadable stocks or movements text: the text stays as stored.
constexpr const char* ENTRY_REGISTER_UNREADABLE =
    "Entrée en stock refusée : le registre des stocks ou des mouvements est illisible. Il est conservé tel quel.";
constexpr const char* RECOVERY_REGISTER_UNREADABLE =
    "Reprise de l’entrée en stock impossible : le registre des stocks ou des mouvements est illisible. Il est "
    "conservé tel quel.";

bool stockRegistersUnreadable(Registers& registers)
{
    return registers.raw(K::stocks).erreur || registers.raw(K::mouvements).erreur;
}

std::string firstFarmOf(Registers& registers, std::string_view breederId)
{
    if (breederId.empty())
        return {};
    for (const auto& row : *registers.rows(K::elevages))
        if (textField(row.as_object(), "eleveurId") == breederId)
            return textOf(row.as_object(), "id");
    return {};
}

Response redrawForm(AppState& state, const kit::ListScreen& screen, const Request& request)
{
    kit::View view = kit::viewOf(state, screen);
    std::string id = request.param("id");
    const json::object* stored = id.empty() ? nullptr : state.registers.recordById(K::production, id);
    json::object draft = kit::readForm(screen.form->fields(view), request.form, stored);
    followChangedChoices(state.registers, draft, request.form);
    // A number typed unreadable is shown blank again.
    for (auto field : {"quantite", "prixUnitaire"})
        if (!std::isfinite(jsNumberField(draft, field)))
            draft[field] = "";
    return kit::showForm(state, screen, draft, id);
}

} // namespace

void followChangedChoices(Registers& registers, json::object& draft, const FormFields& posted)
{
    auto changed = [&](std::string_view field) {
        auto before = posted.find("avant-" + std::string(field));
        return before != posted.end() && textField(draft, field) != before->second;
    };
    if (changed("eleveurId")) {
        draft["elevageId"] = firstFarmOf(registers, textField(draft, "eleveurId"));
        draft["troupeauId"] = "";
        draft["animalId"] = "";
    } else if (changed("elevageId")) {
        draft["troupeauId"] = "";
        draft["animalId"] = "";
    } else if (changed("troupeauId")) {
        draft["animalId"] = "";
    }
    if (changed("produit"))
        draft["unite"] = defaultUnit(textField(draft, "produit"));
}

Response postProductionToStock(AppState& state, const kit::ListScreen& screen, std::string_view productionId)
{
    Registers& registers = state.registers;
    Reply reply(state);
    const json::object* production = registers.recordById(K::production, productionId);
    if (!production)
        return kit::redraw(reply, screen).refusal("Production introuvable").done();
    const PostingIndex& postings = postingIndex(registers);
    if (postings.find(productionId))
        return reply.refusal("Entrée en stock déjà enregistrée").done();
    if (state.store.get(K::productionJournal))
        return reply.refusal("Opération précédente en attente : redémarrez ORNAKI Bovara").done();
    double quantity = jsNumberField(*production, "quantite");
    if (!std::isfinite(quantity) || !(quantity > 0))
        return reply.refusal("Quantité de production invalide").done();
    if (std::string end = withdrawalEnd(registers, *production); !end.empty())
        return reply.refusal("Entrée refusée : délai d'attente sanitaire jusqu'au " + formatDateFr(end)).done();
    if (postings.postings.unreadable)
        return reply.refusal(POSTINGS_UNREADABLE).done();
    if (stockRegistersUnreadable(registers))
        return reply.refusal(ENTRY_REGISTER_UNREADABLE).done();

    const json::object* farm = registers.recordById(K::elevages, textField(*production, "elevageId"));
    StockEntry entry =
        buildStockEntry(*production, farm ? textOf(*farm, "nom") : "Non rattaché",
                        nextCodeAllDigits(registers, K::stocks, "STK"), newUuid(), newUuid(), nowIsoUtc(state.clock));
    std::string stockCode = textOf(entry.stock, "code");
    MultiKeyWrite op = registers.operation();
    op.document(K::productionJournal, toJsonText(journalOf(entry)));
    op.records(K::stocks).prepend(entry.stock);
    op.records(K::mouvements).prepend(entry.movement);
    op.records(K::productionEntrees).prepend(entry.posting); // one row, not the whole list again
    op.removal(K::productionJournal);
    if (!kit::commit(op))
        return reply.refusal(ENTRY_FAILED).done();
    return kit::redraw(reply, screen).toast("Entrée en stock " + stockCode + " enregistrée").done();
}

std::string recoverStockPosting(AppState& state)
{
    Registers& registers = state.registers;
    Postings postings = readPostings(state.store.get(K::productionEntrees));
    // The stock registers are read only when a journal is left to complete: a start reads no history it does
    // not show.
    std::optional<std::string> journal = state.store.get(K::productionJournal);
    Recovery recovery =
        journal ? planRecovery(journal, postings, *registers.rows(K::stocks), *registers.rows(K::mouvements))
                : Recovery{};
    if (!recovery.error.empty())
        return recovery.error;
    if (postings.unreadable) // never replaced: the start-up stops before anything reads it
        return std::string(POSTINGS_UNREADABLE);
    if (!recovery.pending)
        return {};
    if ((recovery.addStock || recovery.addMovement) && stockRegistersUnreadable(registers))
        return RECOVERY_REGISTER_UNREADABLE;
    MultiKeyWrite op = registers.operation();
    if (recovery.addStock)
        op.records(K::stocks).prepend(recovery.entry.stock);
    if (recovery.addMovement)
        op.records(K::mouvements).prepend(recovery.entry.movement);
    if (recovery.addPosting)
        op.records(K::productionEntrees).prepend(recovery.entry.posting);
    op.removal(K::productionJournal);
    return op.commit() ? std::string() : std::string(RECOVERY_FAILED);
}

} // namespace ornaki::production

namespace ornaki {

void registerProductionScreens(Router& router)
{
    auto screen = std::make_shared<const kit::ListScreen>(production::productionScreen());
    kit::registerListScreen(router, *screen);
    router.post("/production/formulaire/redessiner", [screen](AppState& state, const Request& request) {
        return production::redrawForm(state, *screen, request);
    });
    router.post("/production/entree-stock", [screen](AppState& state, const Request& request) {
        return production::postProductionToStock(state, *screen, request.param("id"));
    });
    router.onStartUp.push_back(production::recoverStockPosting);
}

} // namespace ornaki
