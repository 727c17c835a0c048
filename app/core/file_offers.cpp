// Browser-side delivery of files built by the application (outside the desktop host).
#include "file_offers.hpp"

#include "frame.hpp"
#include "helpers.hpp"
#include "router.hpp"

#include <iterator>

namespace ornaki {

namespace {

// No timer is involved: it runs at each offer and each fetch, so an expired file stays in memory
// until the next one.
void dropExpired(AppState& state)
{
    auto now = state.clock.now();
    std::erase_if(state.offeredFiles, [&](const auto& entry) { return entry.second.until < now; });
}

} // namespace

std::string browserDownloadPath(std::string_view fileName)
{
    return "Téléchargements du navigateur / " + std::string(fileName);
}

void offerFile(Reply& reply, OfferMode mode, std::string fileName, std::string contentType, std::string bytes,
               std::chrono::seconds lifetime)
{
    AppState& state = reply.state();
    dropExpired(state);
    std::string token = newUuid();
    std::string url = "/fichier?jeton=" + token;
    // The page gets the lifetime in milliseconds: 30 s is written as 30000.
    Html offer = el("template",
                    {{"data-offer-url", url},
                     {"data-offer-name", fileName},
                     {"data-offer-mode", mode == OfferMode::NewTab ? "onglet" : "telechargement"},
                     {"data-offer-lifetime", std::to_string(lifetime.count() * 1000)}},
                    Html());
    // The strings are moved only now, because the template above still reads `fileName`.
    state.offeredFiles[token] =
        OfferedFile{std::move(fileName), std::move(contentType), std::move(bytes), state.clock.now() + lifetime};
    // "beforeend" appends, so an offer does not replace one the page still holds.
    reply.oob(el("div", {{"id", "file-offers"}, {"hx-swap-oob", "beforeend"}}, offer));
}

void registerFileOfferRoutes(Router& router)
{
    router.get("/fichier", [](AppState& state, const Request& request) {
        // Expired entries go before the search, so a late token gets the same 404 as an unknown
        // one.
        dropExpired(state);
        auto found = state.offeredFiles.find(request.param("jeton"));
        if (found == state.offeredFiles.end())
            return Response{404, "text/plain; charset=utf-8", "Fichier introuvable ou expiré", {}};
        // The bytes are moved out, not copied, so the entry must be erased afterwards; a second
        // request with the token finds nothing.
        Response answer{
            200, found->second.contentType, std::move(found->second.bytes), {{"Cache-Control", "no-store"}}};
        state.offeredFiles.erase(found);
        return answer;
    });
}

} // namespace ornaki
