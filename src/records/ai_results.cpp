/*
 * Turns AI writing results and an analytics snapshot into JSON. Small records for a trend point,
 * the visitor split and a campaign row come first, and the snapshot gathers them as a list, a
 * single value and another list beside its own totals. A write_json call asks the record type for
 * its spec and passes the record to it; the spec is made on first use and then reused. None of
 * these records names a table column, so they are filled by code and not from a row through the
 * spec.
 */
#include "records/ai_results.h"

#include "commands/arg_reader.h"

namespace quill::records {

// htmlContent keeps its key in both formats, so a reader has to look at outputFormat first: with
// "plain" the text must not be taken for markup.
const commands::RecordSpec<AiEmailResult>& AiEmailResult::record_spec() {
    using R = AiEmailResult;
    static const auto spec = commands::RecordSpec<R>("AiEmailResult")
                                 .required("htmlContent", &R::html_content)
                                 .required("outputFormat", &R::output_format)
                                 .required("provider", &R::provider)
                                 .required("model", &R::model);
    return spec;
}

void write_json(commands::JsonWriter& w, const AiEmailResult& r) {
    AiEmailResult::record_spec().write(w, r);
}

const commands::RecordSpec<AnalyticsTrendPoint>& AnalyticsTrendPoint::record_spec() {
    using R = AnalyticsTrendPoint;
    // A key in quotes is not checked against the member it stands for, so a misspelt one compiles
    // and changes the JSON, while a wrong member name does not compile.
    static const auto spec = commands::RecordSpec<R>("AnalyticsTrendPoint")
                                 .required("label", &R::label)
                                 .required("sessions", &R::sessions)
                                 .required("activeUsers", &R::active_users);
    return spec;
}

void write_json(commands::JsonWriter& w, const AnalyticsTrendPoint& r) {
    AnalyticsTrendPoint::record_spec().write(w, r);
}

const commands::RecordSpec<AnalyticsVisitors>& AnalyticsVisitors::record_spec() {
    using R = AnalyticsVisitors;
    static const auto spec = commands::RecordSpec<R>("AnalyticsVisitors")
                                 .required("newVisitors", &R::new_visitors)
                                 .required("returningVisitors", &R::returning_visitors);
    return spec;
}

void write_json(commands::JsonWriter& w, const AnalyticsVisitors& r) {
    AnalyticsVisitors::record_spec().write(w, r);
}

const commands::RecordSpec<AnalyticsCampaignRow>& AnalyticsCampaignRow::record_spec() {
    using R = AnalyticsCampaignRow;
    static const auto spec = commands::RecordSpec<R>("AnalyticsCampaignRow")
                                 .required("campaign", &R::campaign)
                                 .required("sessions", &R::sessions)
                                 .required("activeUsers", &R::active_users)
                                 .required("keyEvents", &R::key_events);
    return spec;
}

void write_json(commands::JsonWriter& w, const AnalyticsCampaignRow& r) {
    AnalyticsCampaignRow::record_spec().write(w, r);
}

// visitors is a nested record, while trend and campaigns are vectors of records; a field added to
// one of those types needs its entry in that type's own spec above, not here.
const commands::RecordSpec<AnalyticsSnapshot>& AnalyticsSnapshot::record_spec() {
    using R = AnalyticsSnapshot;
    static const auto spec = commands::RecordSpec<R>("AnalyticsSnapshot")
                                 .required("propertyId", &R::property_id)
                                 .required("period", &R::period)
                                 .required("rangeLabel", &R::range_label)
                                 .required("activeUsersNow", &R::active_users_now)
                                 .required("activeUsers", &R::active_users)
                                 .required("sessions", &R::sessions)
                                 .required("pageViews", &R::page_views)
                                 .required("keyEvents", &R::key_events)
                                 .required("trend", &R::trend)
                                 .required("visitors", &R::visitors)
                                 .required("campaigns", &R::campaigns)
                                 .required("fetchedAt", &R::fetched_at);
    return spec;
}

void write_json(commands::JsonWriter& w, const AnalyticsSnapshot& r) {
    AnalyticsSnapshot::record_spec().write(w, r);
}

} // namespace quill::records
