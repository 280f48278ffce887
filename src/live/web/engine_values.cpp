/*
 * Translates what WebKitGTK, GLib and JavaScriptCore hand over into the application's own value
 * types. The functions keep no state between calls, and a missing string becomes none or empty
 * text instead of a null pointer. responseOf builds on urlOf, whose scheme decides how much of the
 * answer is read.
 */
#include "live/web/engine_values.hpp"

#include "base/errors.hpp"

namespace vesk::live {

std::optional<Url> urlOf(const char* uri) {
  if (!uri || !*uri) return std::nullopt;
  return Url::parse(uri);
}

SecurityOrigin originOf(const Url& url) {
  SecurityOrigin origin;
  origin.protocol = url.scheme.value_or("");
  origin.host = url.host.value_or("");
  // Port 0 stands for the scheme's standard port or for none given: https with 443 gives 0, https
  // with 8443 keeps 8443, and http with 443 keeps 443.
  int standard = origin.protocol == "https" ? 443 : origin.protocol == "http" ? 80 : 0;
  origin.port = url.port && *url.port != standard ? *url.port : 0;
  return origin;
}

NavigationType navigationTypeOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::formResubmitted;
    default: return NavigationType::other;
  }
}

URLResponse responseOf(WebKitURIResponse* response) {
  URLResponse made;
  made.url = urlOf(webkit_uri_response_get_uri(response));
  const char* type = webkit_uri_response_get_mime_type(response);
  made.mimeType = type ? type : "";
  std::string scheme = made.url ? made.url->scheme.value_or("") : "";
  // Status and headers are read for http and https alone; a file or data address returns here with
  // the defaults of URLResponse.
  if (scheme != "http" && scheme != "https") return made;
  made.statusCode = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<URLResponse*>(data)->headers.emplace_back(name, value);
        },
        &made);
  }
  return made;
}

NavigationError errorOf(const GError* error) {
  if (!error) return NavigationError::url(URLError::cannotConnectToHost);
  // Cancellation belongs to the network error domain too, so it must be matched before the domain
  // test below, which would report it as a failed connection.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return NavigationError::url(NavigationError::cancelled);
  }
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return NavigationError::policyChange();
  }
  if (error->domain == WEBKIT_NETWORK_ERROR || error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR) {
    return NavigationError::url(URLError::cannotConnectToHost);
  }
  return NavigationError{NavigationError::webKitErrorDomain, error->code, error->message ? error->message : ""};
}

std::optional<nlohmann::json> jsonOf(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  // Exceptions are off, so text that does not parse comes back as discarded and the g_free below
  // is still reached.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace vesk::live
