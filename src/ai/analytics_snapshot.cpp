/*
 * Fetches Google Analytics figures for a chosen period and packs them into a snapshot. The
 * settings and credential lead to an access token, four request bodies are built and sent
 * together, and the four answers are assembled into totals, trend, visitors and campaigns. Bodies,
 * requests and answers are tied by position alone: campaigns, trend, visitors, realtime. Metrics
 * inside a row are also found by position, so the order in a request body must match the indexes
 * used when its rows are read. A bad property ID or period is refused before any request is sent.
 */
#include "ai/analytics_snapshot.h"

#include <nlohmann/json.hpp>

#include "ai/google_grant.h"
#include "ai/json_text.h"
#include "ai/provider_client.h"
#include "ai/secret_text.h"
#include "core/settings.h"
#include "core/text.h"
#include "secrets/credentials.h"

namespace quill::ai {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kLabel = "Google Analytics";

// Ranges end today, so the hourly one can span nearly two days and relies on its limit of 24 to
// cut it down. The daily limit leaves room: 30daysAgo through today is 31 dates, below 40.
constexpr AnalyticsPeriod kPeriods[] = {
    {"hour", "dateHour", "yesterday", "Last 24 reported hours", 24},
    {"day", "date", "30daysAgo", "Last 30 days", 40},
    {"week", "yearWeek", "84daysAgo", "Last 12 weeks", 20},
    {"month", "yearMonth", "365daysAgo", "Last 12 months", 20},
};

Json names(std::initializer_list<const char*> list) {
    Json out = Json::array();
    for (const char* name : list)
        out.push_back(Json{{"name", name}});
    return out;
}

Json date_ranges(const AnalyticsPeriod& period) {
    return Json::array({Json{{"startDate", period.start_date}, {"endDate", "today"}}});
}

std::string checked_property_id(std::string_view property_id) {
    const std::string_view trimmed = text::trim_white_space(property_id);
    // The ID becomes part of the request path, so only ASCII digits pass after trimming; a slash
    // or colon would change the address.
    if (trimmed.empty() || !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; }))
        refuse("Enter the numeric GA4 Property ID in Settings.");
    return std::string(trimmed);
}

const Json& member_or_empty(const Json& document, const char* key) {
    // The fallback is static because a reference is returned; it is a JSON null, which the row
    // readers treat as no rows. A found member is a reference into the document, which must
    // outlive it.
    static const Json empty;
    const Json* found = find_at(document, std::string("/") + key);
    return found ? *found : empty;
}

std::vector<records::AnalyticsCampaignRow> campaign_rows(const Json& rows) {
    std::vector<records::AnalyticsCampaignRow> out;
    if (!rows.is_array()) return out;
    for (const Json& row : rows) {
        const std::string* name = string_at(row, "/dimensionValues/0/value");
        if (!name) continue;
        const std::string_view trimmed = text::trim_white_space(*name);
        // Traffic without a usable campaign name is left out of this list only; the headline
        // totals come from the service's own aggregate row, not from adding up these rows.
        if (trimmed.empty() || trimmed == "(not set)") continue;
        records::AnalyticsCampaignRow campaign;
        campaign.campaign = std::string(trimmed);
        campaign.active_users = metric_count(row_metric_value(row, 0));
        campaign.sessions = metric_count(row_metric_value(row, 1));
        // Index 2 is the page views metric, which the campaign list does not use; key events stay
        // a double, so fractions survive.
        campaign.key_events = row_metric_value(row, 3);
        out.push_back(std::move(campaign));
    }
    return out;
}

records::AnalyticsVisitors visitor_counts(const Json& rows) {
    records::AnalyticsVisitors visitors;
    if (!rows.is_array()) return visitors;
    for (const Json& row : rows) {
        // Rows are told apart by this value, not by their order; other kinds are ignored, and an
        // absent kind keeps the record's initial count.
        const std::string* kind = string_at(row, "/dimensionValues/0/value");
        if (kind && *kind == "new") visitors.new_visitors = metric_count(row_metric_value(row, 0));
        if (kind && *kind == "returning") visitors.returning_visitors = metric_count(row_metric_value(row, 0));
    }
    return visitors;
}

core::HttpsRequest report_request(const ServiceEndpoints& endpoints, std::string_view token,
                                  const std::string& property_id, std::string_view method, const Json& body) {
    core::HttpsRequest request;
    request.method = core::HttpsRequest::Method::post;
    request.url = endpoints.analytics_data + "/v1beta/properties/" + property_id + ":" + std::string(method);
    request.headers = {"Content-Type: application/json", "Authorization: Bearer " + std::string(token)};
    request.body = compact_json(body);
    return request;
}

// The four answers in the order of the requests; the first failure seen ends the wait and drops the others.
std::vector<Json> run_ga_reports(const core::HttpsClient& client, const std::vector<core::HttpsRequest>& requests) {
    // Sized up front so that each answer lands at its request's index, whatever order they arrive
    // in.
    std::vector<Json> answers(requests.size());
    std::optional<AiFailure> failure;
    try {
        client.send_together(requests, [&](std::size_t index, core::HttpsResponse& response) {
            try {
                answers[index] = read_provider_response(response, kLabel);
                return true;
            } catch (const AiFailure& e) {
                // The failure is kept and thrown once send_together has returned; returning false
                // asks the client to stop.
                failure.emplace(e);
                return false;
            }
        });
    } catch (const core::HttpsSetupError& e) {
        refuse(std::string("Unable to prepare the integration client: ") + e.what());
    }
    if (failure) throw *failure;
    return answers;
}

} // namespace

const AnalyticsPeriod& analytics_period_spec(std::string_view period) {
    // The returned reference points into the static table, so it stays valid for the whole
    // program.
    for (const auto& spec : kPeriods)
        if (spec.period == period) return spec;
    refuse("Choose Hourly, Day, Week, or Month for the Analytics report.");
}

std::vector<Json> analytics_report_bodies(const AnalyticsPeriod& period) {
    const Json campaigns = {
        {"dateRanges", date_ranges(period)},
        {"dimensions", names({"sessionCampaignName"})},
        {"metrics", names({"activeUsers", "sessions", "screenPageViews", "keyEvents"})},
        {"metricAggregations", Json::array({"TOTAL"})},
        {"orderBys", Json::array({Json{{"metric", Json{{"metricName", "sessions"}}}, {"desc", true}}})},
        {"limit", "20"},
    };
    // The hourly report sorts newest first so that the row limit keeps the latest 24 hours; the
    // other periods sort oldest first, ready to show. NUMERIC makes the service compare the dates
    // as numbers.
    const Json trend = {
        {"dateRanges", date_ranges(period)},
        {"dimensions", Json::array({Json{{"name", period.date_dimension}}})},
        {"metrics", names({"sessions", "activeUsers"})},
        {"orderBys",
         Json::array({Json{{"dimension", Json{{"dimensionName", period.date_dimension}, {"orderType", "NUMERIC"}}},
                           {"desc", period.period == "hour"}}})},
        {"limit", std::to_string(period.trend_row_limit)},
    };
    const Json visitors = {
        {"dateRanges", date_ranges(period)},
        {"dimensions", names({"newVsReturning"})},
        {"metrics", names({"activeUsers"})},
        {"limit", "3"},
    };
    // This one counts the users active now, so it has neither a date range nor dimensions.
    const Json realtime = {{"metrics", names({"activeUsers"})}};
    return {campaigns, trend, visitors, realtime};
}

records::AnalyticsSnapshot assemble_snapshot(const AnalyticsPeriod& period, std::string_view property_id,
                                             const std::vector<Json>& answers) {
    const Json& campaigns = answers.at(0);
    // The headline totals are the aggregate row the campaigns report carries beside its rows.
    const Json* totals = find_at(campaigns, "/totals");
    // Without a totals row an empty object stands in, and each metric read from it is 0.
    const Json total = totals && totals->is_array() && !totals->empty() ? totals->front() : Json::object();
    records::AnalyticsSnapshot snapshot;
    snapshot.property_id = std::string(property_id);
    snapshot.period = std::string(period.period);
    snapshot.range_label = std::string(period.range_label);
    if (const Json* first = find_at(answers.at(3), "/rows/0"))
        snapshot.active_users_now = metric_count(row_metric_value(*first, 0));
    snapshot.active_users = metric_count(row_metric_value(total, 0));
    snapshot.sessions = metric_count(row_metric_value(total, 1));
    snapshot.page_views = metric_count(row_metric_value(total, 2));
    snapshot.key_events = row_metric_value(total, 3);
    snapshot.trend = parse_analytics_trend_rows(period, member_or_empty(answers.at(1), "rows"));
    snapshot.visitors = visitor_counts(member_or_empty(answers.at(2), "rows"));
    snapshot.campaigns = campaign_rows(member_or_empty(campaigns, "rows"));
    snapshot.fetched_at = core::rfc3339_utc_now();
    return snapshot;
}

records::AnalyticsSnapshot fetch_google_analytics_snapshot(std::string_view period, std::string_view property_id,
                                                           std::string_view service_account_json,
                                                           const ServiceEndpoints& endpoints) {
    // The property and period are checked before the token request, so a bad setting costs no
    // network traffic.
    const std::string property = checked_property_id(property_id);
    const AnalyticsPeriod& spec = analytics_period_spec(period);
    const std::string token = request_google_access_token(service_account_json, endpoints);
    const core::HttpsClient client = build_integration_client(endpoints);
    const auto bodies = analytics_report_bodies(spec);
    // Must keep the order of analytics_report_bodies, because assemble_snapshot picks answers by
    // index; only the last goes to the realtime method.
    const std::vector<core::HttpsRequest> requests = {
        report_request(endpoints, token, property, "runReport", bodies[0]),
        report_request(endpoints, token, property, "runReport", bodies[1]),
        report_request(endpoints, token, property, "runReport", bodies[2]),
        report_request(endpoints, token, property, "runRealtimeReport", bodies[3]),
    };
    return assemble_snapshot(spec, property, run_ga_reports(client, requests));
}

records::AnalyticsSnapshot get_google_analytics_snapshot(const core::AppState& state, const std::string& period,
                                                         const ServiceEndpoints& endpoints) {
    const records::AppSettings settings = core::get_settings(state.database_path);
    // Checked before the credential is read, so the stored secret stays untouched while the
    // integration is disabled.
    if (!settings.google_analytics_enabled) refuse("Enable Google Analytics in Settings first.");
    const SecretText document(secrets::read_integration_credential(secrets::kGoogleAnalyticsUser));
    return fetch_google_analytics_snapshot(period, settings.google_analytics_property_id, document.text, endpoints);
}

} // namespace quill::ai
