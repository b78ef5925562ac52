// The calendar writer: the fixed header and footer, the output's state,
// and in the rfc5545 profile each event's UID and time stamp. The event's
// lines are written by write_line_event (calendar_output.h), its text
// properties by text_property.h.

#include <cstring>

#include "build_settings.h"
#include "calendar_output.h"
#include "line_templates.h"
#include "run_stamp.h"

namespace {

constexpr auto domain_text = [] {
	fixed_text<publisher_domain.size()> text{};
	for (std::size_t i = 0; i < publisher_domain.size(); ++i)
		text.bytes[i] = publisher_domain[i];
	return text;
}();

// The rfc5545 profile leaves out METHOD and ORGANIZER: a calendar for
// importing is a plain calendar object, and RFC 5546's PUBLISH would want
// an ORGANIZER address in every event, which the list does not have.
constexpr auto calendar_header = [] {
	const auto lines = literal("BEGIN:VCALENDAR") + line_end + "VERSION:2.0" + line_end + "PRODID:-//" +
			   domain_text + "//Quintaro 1.0//EN" + line_end + "CALSCALE:GREGORIAN" + line_end;
	if constexpr (strict_profile)
		return lines;
	else
		return lines + "METHOD:PUBLISH" + line_end + "ORGANIZER:Vellamor" + line_end + line_end;
}();
constexpr auto calendar_footer = literal("END:VCALENDAR") + line_end;
constexpr auto zone_name_property = literal("X-WR-TIMEZONE:");

} // namespace

void calendar_output_init(calendar_output *out, byte_sink sink, std::int64_t stamp)
{
	output_init(&out->buffer, sink);
	event_times_init(&out->times);
	time_zone_init(&out->zone);
	if constexpr (strict_profile) {
		out->title_text = {};
		late_uids_init(&out->uid);
		uid_registry_init(&out->uids, publisher_domain);
		std::memcpy(out->identity, identity_lines.bytes, identity_lines.size);
		format_utc_stamp(stamp, out->identity + STAMP_AT);
	}
}

bool calendar_flush(calendar_output *out)
{
	if constexpr (strict_profile)
		settle_event_uids(&out->uids, &out->uid);
	return output_flush(&out->buffer);
}

bool calendar_pending(const calendar_output *out)
{
	return output_pending(&out->buffer);
}

bool calendar_failed(const calendar_output *out)
{
	return output_failed(&out->buffer);
}

int calendar_write_error(const calendar_output *out)
{
	return output_write_error(&out->buffer);
}

const std::tm &event_start(calendar_output *out)
{
	return event_start_time(&out->times);
}

void calendar_use_time_zone(calendar_output *out, std::string_view name)
{
	time_zone_use(&out->zone, name);
}

void write_calendar_header(calendar_output *out)
{
	output_put(&out->buffer, calendar_header.view());
	// The zone the times were written for, as calendar programs name it in
	// their own exports.
	if (out->zone.set) {
		output_put(&out->buffer, zone_name_property.view());
		output_put(&out->buffer, {out->zone.name, out->zone.name_size});
		output_put(&out->buffer, line_end.view());
	}
}

void write_calendar_footer(calendar_output *out)
{
	if constexpr (strict_profile)
		settle_event_uids(&out->uids, &out->uid);
	output_put(&out->buffer, calendar_footer.view());
}

__attribute__((flatten)) void derive_identity(calendar_output *out, std::string_view start)
{
	if constexpr (strict_profile)
		derive_next_event_uid(&out->uids, &out->uid, hash_title(&out->uids, out->title_text), start);
}

void put_identity_lines(calendar_output *out, char *to)
{
	if constexpr (strict_profile) {
		// In blocks of 16 bytes, the last one overlapping the one before:
		// a copy of this size would otherwise be a string move, which is
		// slow to start.
		static_assert(identity_lines.size >= 16);
		char block[16];
		for (std::size_t at = 0; at + 16 < identity_lines.size; at += 16) {
			std::memcpy(block, out->identity + at, 16);
			std::memcpy(to + at, block, 16);
		}
		std::memcpy(block, out->identity + identity_lines.size - 16, 16);
		std::memcpy(to + identity_lines.size - 16, block, 16);
		hold_event_uid(&out->uid, to + UID_AT);
	}
}
