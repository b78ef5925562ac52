// Reads a calendar with libical and prints what it sees as JSON: one object
// per event with its summary, start, end (as YYYYMMDDTHHMMSS), whether the
// times are floating, and its description (null when there is none); and the
// X-LIC-ERROR properties libical's parser added anywhere.

#include <libical/ical.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string json_string(const char *text)
{
	if (text == nullptr)
		return "null";
	std::string out = "\"";
	for (const char *p = text; *p != '\0'; ++p) {
		const unsigned char c = static_cast<unsigned char>(*p);
		if (c == '"' || c == '\\') {
			out += '\\';
			out += static_cast<char>(c);
		} else if (c < 0x20) {
			char escape[8];
			std::snprintf(escape, sizeof escape, "\\u%04x", c);
			out += escape;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out + "\"";
}

std::string compact_time(icaltimetype t)
{
	char text[32];
	std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
		      t.second);
	return text;
}

void collect_errors(icalcomponent *component, std::string *errors)
{
	for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p != nullptr;
	     p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
		if (!errors->empty())
			*errors += ",";
		*errors += json_string(icalproperty_get_xlicerror(p));
	}
	for (icalcomponent *c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
	     c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
		collect_errors(c, errors);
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
		std::printf("{\"events\":[],\"errors\":[\"the document did not parse\"]}");
		return 0;
	}
	// Floating times are neither UTC nor in a time zone.
	auto floating = [](icaltimetype t) { return icaltime_is_utc(t) == 0 && icaltime_get_timezone(t) == nullptr; };
	std::string events;
	for (icalcomponent *e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
	     e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
		const icaltimetype start = icalcomponent_get_dtstart(e);
		const icaltimetype end = icalcomponent_get_dtend(e);
		icalproperty *description = icalcomponent_get_first_property(e, ICAL_DESCRIPTION_PROPERTY);
		if (!events.empty())
			events += ",";
		events += "{\"summary\":" + json_string(icalcomponent_get_summary(e)) + ",\"dtstart\":\"" +
			  compact_time(start) + "\",\"dtend\":\"" + compact_time(end) +
			  "\",\"floating\":" + (floating(start) && floating(end) ? "true" : "false") +
			  ",\"description\":" +
			  (description != nullptr ? json_string(icalproperty_get_description(description)) : "null") +
			  "}";
	}
	std::string errors;
	collect_errors(calendar, &errors);
	std::printf("{\"events\":[%s],\"errors\":[%s]}", events.c_str(), errors.c_str());
	icalcomponent_free(calendar);
	return 0;
}
