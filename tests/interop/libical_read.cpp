// Reads a calendar with libical and prints what it sees as JSON:
//
//   calendar: the names of the calendar's properties and components;
//   events: per event its summary, start, end (as YYYYMMDDTHHMMSS, or
//     YYYYMMDD when libical holds a date), whether both times are floating,
//     its description, UID and DTSTAMP (with a "Z" when libical takes it as
//     UTC; null when a property is missing), and the names of its
//     properties and components;
//   errors: the X-LIC-ERROR properties libical's parser added anywhere;
//   restriction_errors: those icalrestriction_check added after that.
//
// Text that is not valid UTF-8 is written with each byte of an invalid
// sequence as a lone surrogate \udcXX, the way Python's "surrogateescape"
// reads it, so that the caller sees exactly the bytes libical holds.

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The length of the valid UTF-8 sequence at p (at most end - p bytes), or 0
// when the bytes there are not one.
std::size_t utf8_sequence_length(const unsigned char *p, const unsigned char *end)
{
	const std::size_t left = static_cast<std::size_t>(end - p);
	const unsigned char c = p[0];
	std::size_t length = 0;
	unsigned char low = 0x80;
	unsigned char high = 0xbf;
	if (c >= 0xc2 && c <= 0xdf) {
		length = 2;
	} else if (c >= 0xe0 && c <= 0xef) {
		length = 3;
		if (c == 0xe0)
			low = 0xa0;
		if (c == 0xed)
			high = 0x9f;
	} else if (c >= 0xf0 && c <= 0xf4) {
		length = 4;
		if (c == 0xf0)
			low = 0x90;
		if (c == 0xf4)
			high = 0x8f;
	} else {
		return 0;
	}
	if (left < length || p[1] < low || p[1] > high)
		return 0;
	for (std::size_t i = 2; i < length; ++i)
		if (p[i] < 0x80 || p[i] > 0xbf)
			return 0;
	return length;
}

std::string json_string(const char *text)
{
	if (text == nullptr)
		return "null";
	std::string out = "\"";
	const auto *p = reinterpret_cast<const unsigned char *>(text);
	const unsigned char *end = p + std::char_traits<char>::length(text);
	char escape[8];
	while (p < end) {
		const unsigned char c = *p;
		if (c == '"' || c == '\\') {
			out += '\\';
			out += static_cast<char>(c);
			++p;
		} else if (c < 0x20 || c == 0x7f) {
			std::snprintf(escape, sizeof escape, "\\u%04x", c);
			out += escape;
			++p;
		} else if (c < 0x80) {
			out += static_cast<char>(c);
			++p;
		} else if (const std::size_t length = utf8_sequence_length(p, end); length != 0) {
			out.append(reinterpret_cast<const char *>(p), length);
			p += length;
		} else {
			std::snprintf(escape, sizeof escape, "\\udc%02x", c);
			out += escape;
			++p;
		}
	}
	return out + "\"";
}

std::string compact_time(icaltimetype t)
{
	char text[32];
	if (icaltime_is_date(t) != 0) {
		std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
		return text;
	}
	std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", t.year, t.month, t.day, t.hour, t.minute,
		      t.second, icaltime_is_utc(t) != 0 ? "Z" : "");
	return text;
}

// The names of a component's properties (but not libical's own X-LIC-ERROR
// notes) and of its components, as two JSON members.
std::string names(icalcomponent *component)
{
	std::string properties;
	for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p != nullptr;
	     p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
		if (icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY)
			continue;
		if (!properties.empty())
			properties += ",";
		properties += json_string(icalproperty_get_property_name(p));
	}
	std::string components;
	for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
	     c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
		if (!components.empty())
			components += ",";
		components += json_string(icalcomponent_kind_to_string(icalcomponent_isa(c)));
	}
	return "\"properties\":[" + properties + "],\"components\":[" + components + "]";
}

std::string dtstamp(icalcomponent *event)
{
	icalproperty *p = icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY);
	return p == nullptr ? "null" : "\"" + compact_time(icalproperty_get_dtstamp(p)) + "\"";
}

std::string text_property(icalcomponent *event, icalproperty_kind kind)
{
	icalproperty *p = icalcomponent_get_first_property(event, kind);
	return p == nullptr ? "null" : json_string(icalvalue_get_text(icalproperty_get_value(p)));
}

void collect_errors(icalcomponent *component, std::vector<icalproperty *> *errors)
{
	for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p != nullptr;
	     p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY))
		errors->push_back(p);
	for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
	     c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
		collect_errors(c, errors);
}

std::string error_list(const std::vector<icalproperty *> &errors)
{
	std::string out;
	for (icalproperty *p : errors) {
		if (!out.empty())
			out += ",";
		out += json_string(icalproperty_get_xlicerror(p));
	}
	return "[" + out + "]";
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: libical_read FILE.ics\n");
		return 2;
	}
	std::ifstream file(argv[1], std::ios::binary);
	const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	icalcomponent *calendar = icalparser_parse_string(text.c_str());
	if (calendar == nullptr) {
		std::printf("{\"calendar\":{\"properties\":[],\"components\":[]},\"events\":[],"
			    "\"errors\":[\"the document did not parse\"],\"restriction_errors\":[]}");
		return 0;
	}
	// Floating times are neither UTC nor in a time zone.
	auto floating = [](icaltimetype t) { return icaltime_is_utc(t) == 0 && icaltime_get_timezone(t) == nullptr; };
	std::string events;
	for (icalcomponent *e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
	     e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
		const icaltimetype start = icalcomponent_get_dtstart(e);
		const icaltimetype end = icalcomponent_get_dtend(e);
		if (!events.empty())
			events += ",";
		events += "{\"summary\":" + text_property(e, ICAL_SUMMARY_PROPERTY) + ",\"dtstart\":\"" +
			  compact_time(start) + "\",\"dtend\":\"" + compact_time(end) +
			  "\",\"floating\":" + (floating(start) && floating(end) ? "true" : "false") +
			  ",\"description\":" + text_property(e, ICAL_DESCRIPTION_PROPERTY) +
			  ",\"uid\":" + text_property(e, ICAL_UID_PROPERTY) + ",\"dtstamp\":" + dtstamp(e) + "," +
			  names(e) + "}";
	}
	std::vector<icalproperty *> parser_errors;
	collect_errors(calendar, &parser_errors);
	// The restriction check adds its findings as further X-LIC-ERROR
	// properties; those not there before are its own.
	icalrestriction_check(calendar);
	std::vector<icalproperty *> all_errors;
	collect_errors(calendar, &all_errors);
	std::vector<icalproperty *> restriction_errors;
	for (icalproperty *p : all_errors)
		if (std::find(parser_errors.begin(), parser_errors.end(), p) == parser_errors.end())
			restriction_errors.push_back(p);
	std::printf("{\"calendar\":{%s},\"events\":[%s],\"errors\":%s,\"restriction_errors\":%s}",
		    names(calendar).c_str(), events.c_str(), error_list(parser_errors).c_str(),
		    error_list(restriction_errors).c_str());
	icalcomponent_free(calendar);
	return 0;
}
