// One request and one answer, whichever way they came in (the window's own scheme or the local HTTP
// server). Handlers see only these.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ornaki {

// Posted fields by name; a name posted several times (a multiple choice) keeps every value, in order.
using FormFields = std::multimap<std::string, std::string>;

struct Request
{
    std::string method = "GET";
    std::string path = "/";
    std::map<std::string, std::string> query;
    FormFields form;          // url-encoded body fields
    std::string body;         // raw body (files read in the page are posted as-is)
    bool hostPresent = false; // true only inside the desktop window

    // A form field (its first value), else a query parameter, else "".
    std::string param(std::string_view name) const;
    // Every value posted under a name, in order.
    std::vector<std::string> params(std::string_view name) const;
    bool has(std::string_view name) const;
};

struct Response
{
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // ASCII only
};

// Decodes application/x-www-form-urlencoded text (also a query string); the last of repeated names wins.
std::map<std::string, std::string> parseUrlEncoded(std::string_view text);
// The same keeping every value of a repeated name.
FormFields parseFormFields(std::string_view text);
std::string urlEncode(std::string_view text);

} // namespace ornaki
