#include "records/ai_results.h"

namespace quill::records {

void write_json(commands::JsonWriter& w, const AiEmailResult& r) {
    w.begin_object();
    w.field("htmlContent", r.html_content);
    w.field("outputFormat", r.output_format);
    w.field("provider", r.provider);
    w.field("model", r.model);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AnalyticsTrendPoint& r) {
    w.begin_object();
    w.field("label", r.label);
    w.field("sessions", r.sessions);
    w.field("activeUsers", r.active_users);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AnalyticsVisitors& r) {
    w.begin_object();
    w.field("newVisitors", r.new_visitors);
    w.field("returningVisitors", r.returning_visitors);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AnalyticsCampaignRow& r) {
    w.begin_object();
    w.field("campaign", r.campaign);
    w.field("sessions", r.sessions);
    w.field("activeUsers", r.active_users);
    w.field("keyEvents", r.key_events);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AnalyticsSnapshot& r) {
    w.begin_object();
    w.field("propertyId", r.property_id);
    w.field("period", r.period);
    w.field("rangeLabel", r.range_label);
    w.field("activeUsersNow", r.active_users_now);
    w.field("activeUsers", r.active_users);
    w.field("sessions", r.sessions);
    w.field("pageViews", r.page_views);
    w.field("keyEvents", r.key_events);
    w.field("trend", r.trend);
    w.field("visitors", r.visitors);
    w.field("campaigns", r.campaigns);
    w.field("fetchedAt", r.fetched_at);
    w.end_object();
}

} // namespace quill::records
