#!/bin/sh
# Every warning and error the program prints appears in its manual as the
# reader sees it: the built binary is run on small inputs that provoke each
# message, and each message it prints is looked for in the page rendered as
# plain text, by mandoc and by man(1), whichever are installed. A slip in
# the page's markup (a word read as a macro, an escape gone wrong) or a
# message changed on one side only fails here.
#
# Usage: manual_messages.sh BINARY PAGE
# Exits 0 if every message is in the page, 1 if not, 77 (skipped) when
# neither mandoc nor man is installed.

binary=$1
page=$2
if [ ! -x "$binary" ] || [ ! -r "$page" ]; then
	echo "usage: manual_messages.sh BINARY PAGE (a built program and its manual)"
	exit 1
fi
failures=0
checked=0
renderers=

work=$(mktemp -d "${TMPDIR:-/tmp}/manual_messages.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

fail() {
	printf 'FAIL: %s\n' "$*"
	failures=$((failures + 1))
}

# col(1) needs a UTF-8 locale to pass the rendered page's non-ASCII
# characters through; the messages themselves are ASCII, so any locale
# will do when there is none.
utf8_locale=$(locale -a 2>/dev/null | grep -i -m 1 -E '^(C|en_US)\.utf-?8$')
: "${utf8_locale:=C}"

# The page as one line of text: tabs and line ends become spaces, runs of
# spaces one space, and the typographic hyphens, minus signs and quotes of
# UTF-8 output their ASCII forms. A word broken after a hyphen at a line's
# end is joined again; in the second form the hyphen is dropped too, for a
# word that the formatter hyphenated itself.
normalise() {
	LC_ALL=$utf8_locale col -b |
		sed -e 's/‐/-/g' -e 's/‑/-/g' -e 's/−/-/g' -e "s/‘/'/g" -e "s/’/'/g" -e 's/	/ /g' |
		awk -v drop="$1" '
			{ sub(/^ +/, ""); sub(/ +$/, "") }
			joined ~ /[A-Za-z]-$/ { if (drop) sub(/-$/, "", joined); joined = joined $0; next }
			{ joined = joined (joined == "" ? "" : " ") $0 }
			END { gsub(/  +/, " ", joined); print joined }'
}

render() {
	case $1 in
	mandoc) mandoc -T utf8 -O width=1000 "$page" ;;
	man) LC_ALL=$utf8_locale MANWIDTH=1000 MAN_KEEP_FORMATTING=1 man -l "$page" 2>/dev/null ;;
	esac
}

for renderer in mandoc man; do
	command -v "$renderer" >/dev/null 2>&1 || continue
	render "$renderer" | normalise 0 >"$work/$renderer.kept"
	render "$renderer" | normalise 1 >"$work/$renderer.dropped"
	if ! grep -q 'convert a tab-separated list of events' "$work/$renderer.kept"; then
		fail "$renderer did not render $page"
		continue
	fi
	renderers="$renderers $renderer"
done
if [ -z "$renderers" ] && [ "$failures" -eq 0 ]; then
	echo "SKIPPED: neither mandoc nor man is installed"
	exit 77
fi

# A message as the manual writes it: without the program's name and the
# line number, and with the manual's names for the numbers that change
# from one input to the next.
generic() {
	sed -E -e 's/^quintaro: //' -e 's/^line [0-9]+: //' -e 's/field [0-9]+/field F/g' \
		-e 's/^[0-9]+ more warnings not shown$/N more warnings not shown/' \
		-e 's/[0-9]{2}\.[0-9]{2}\.[0-9]{4}/DD.MM.YYYY/g' -e 's/[0-9]{2}:[0-9]{2}/HH:MM/g' \
		-e 's/from line [0-9]+/from line N/g' -e "s/line [0-9]+'s [^ ]+ shows/line N's DATE shows/" \
		-e 's/the locale [^ ]+ has/the locale NAME has/' -e 's/these ignored: .*$/these ignored: NAMES/' \
		-e 's/the clocks of [^ ]+ skip/the clocks of ZONE skip/' -e 's/^[^ ]+ is not a time zone/ZONE is not a time zone/' |
		tr -s ' \t' '  '
}

# check WHAT STEM COMMAND: runs the shell command COMMAND, which runs
# "$binary" on an input that provokes the message described by WHAT; among
# the lines it writes to standard error, one must contain STEM, and every
# one must be in the manual.
check() {
	what=$1
	stem=$2
	(eval "$3") 2>"$work/stderr" >/dev/null
	if [ ! -s "$work/stderr" ]; then
		fail "program printed nothing for: $what"
		return
	fi
	if ! grep -q -F -e "$stem" "$work/stderr"; then
		fail "program printed no message with \"$stem\" for: $what; it printed:"
		sed 's/^/    /' "$work/stderr"
	fi
	generic <"$work/stderr" | sort -u >"$work/messages"
	while IFS= read -r message; do
		checked=$((checked + 1))
		for renderer in $renderers; do
			if ! grep -q -F -e "$message" "$work/$renderer.kept" "$work/$renderer.dropped"; then
				fail "not in the manual as $renderer renders it: \"$message\" (printed for: $what)"
			fi
		done
	done <"$work/messages"
}

event='\t15.01.2024\t19:30\n'

check "a line of one field" "fewer than three fields" \
	"printf 'Meeting\\n' | \"\$binary\""
check "the date 31.04.2024" "not a valid date" \
	"printf 'Meeting\\t31.04.2024\\t19:30\\n' | \"\$binary\""
check "the time 24:00" "not a valid time" \
	"printf 'Meeting\\t15.01.2024\\t24:00\\n' | \"\$binary\""
check "a title and a date alone" "add a tab after the date" \
	"printf 'Holiday\\t1.5.2024\\n' | \"\$binary\""
check "a header row" "a header row" \
	"printf 'Title\\tDate\\tTime\\n' | \"\$binary\""
check "an invalid date after a valid one" "from line" \
	"printf 'Meeting$event''Meeting\\t31.04.2024\\t24:00\\n' | \"\$binary\""
check "a carriage return in the time field" "before the end of its line" \
	"printf 'A\\t1.1.2024\\t9:00\\rB\\t2.1.2024\\t9:00\\r\\n' | \"\$binary\""
check "lines ended by carriage returns alone" "carriage returns alone" \
	"printf 'Meeting\\t15.01.2024\\t19:30\\r' | \"\$binary\""
check "a UTF-16 list without its byte order mark" "a UTF-16 list without" \
	"printf 'Meeting$event' | iconv -f utf-8 -t utf-16le | \"\$binary\""
check "a UTF-16BE list without its byte order mark" "utf-16be" \
	"printf 'Meeting$event' | iconv -f utf-8 -t utf-16be | \"\$binary\""
check "a title and a date alone on a CR LF line" "add a tab after the date" \
	"printf 'Holiday\\t1.5.2024\\r\\n' | \"\$binary\""
check "a Windows-1252 title" "Windows-1252" \
	"printf 'Caf\\200$event' | \"\$binary\""
check "a comma-separated list" "separated by commas" \
	"printf 'Title,Date,Time\\nA,15.01.2024,19:30\\n' | \"\$binary\""
check "a semicolon-separated list" "separated by semicolons" \
	"printf 'A;15.01.2024;19:30\\n' | \"\$binary\""
check "a quote that does not close" "does not close" \
	"printf '\"Meeting$event' | \"\$binary\""
check "text after a closing quote" "after the closing quote" \
	"printf '\"Meet\"ing$event' | \"\$binary\""
check "a slashed date that tells the order" "as line" \
	"printf 'A\\t1/5/2024\\t9:00\\nB\\t1/15/2024\\t9:00\\n' | \"\$binary\""
check "slashed dates that do not, in a locale" "as the locale" \
	"printf 'A\\t1/5/2024\\t9:00\\n' | LC_ALL=en_US.UTF-8 \"\$binary\""
check "slashed dates that do not, in no locale" "no locale is set" \
	"printf 'A\\t1/5/2024\\t9:00\\n' | env -u LC_ALL -u LC_TIME -u LANG \"\$binary\""
check "named columns with one of no role" "read by their names" \
	"printf 'Date\\tTitle\\tMileage\\n15.01.2024\\tA\\t3\\n' | \"\$binary\""
check "an end that is no date" "the end is no date" \
	"printf 'Date\\tTitle\\tStart Time\\tEnd Date\\n15.01.2024\\tA\\t10:00\\tx\\n' | \"\$binary\""
check "an end before the start" "the end comes before" \
	"printf 'Date\\tTitle\\tStart Time\\tEnd Time\\tEnd Date\\n15.01.2024\\tA\\t10:00\\t9:00\\t14.01.2024\\n' | \"\$binary\""
check "a title of 1048577 bytes" "longer than" \
	"{ head -c 1048577 /dev/zero | tr '\\000' x; printf '$event'; } | \"\$binary\""
check "a zero byte in the title" "zero byte" \
	"printf 'Meet\\000ing$event' | \"\$binary\""
check "a carriage return inside the title" "carriage return" \
	"printf 'Meet\\ring$event' | \"\$binary\""
check "a Latin-1 title" "not valid UTF-8" \
	"printf 'Caf\\351$event' | \"\$binary\""
check "Latin-1 titles on two lines" "not valid UTF-8" \
	"printf 'Caf\\351$event''Caf\\351$event' | \"\$binary\""
check "the date 5.3.024" "taken as written" \
	"printf 'Meeting\\t5.3.024\\t19:30\\n' | \"\$binary\""
check "the date 15.01.2024 Mon" "date read as" \
	"printf 'Meeting\\t15.01.2024 Mon\\t19:30\\n' | \"\$binary\""
check "the time 19:30h" "time read as" \
	"printf 'Meeting\\t15.01.2024\\t19:30h\\n' | \"\$binary\""
check "102 lines of one field" "more warnings not shown" \
	"i=0; while [ \$i -lt 102 ]; do echo x; i=\$((i + 1)); done | \"\$binary\""
if [ -w /dev/full ]; then
	check "standard output on /dev/full" "write error" \
		"printf 'Meeting$event' | \"\$binary\" >/dev/full"
else
	echo "note: no /dev/full; the write error is not checked"
fi
check "a directory as standard input" "read error" \
	"\"\$binary\" </"
# UTF-16LE lists, made with iconv(1) from the C library's tools.
check "an unpaired surrogate in a UTF-16 list" "unpaired UTF-16 surrogate" \
	"{ printf '\\377\\376\\000\\330'; printf 'Meeting$event' | iconv -f utf-8 -t utf-16le; } | \"\$binary\""
check "an odd byte at the end of a UTF-16 list" "odd byte" \
	"{ printf '\\377\\376'; printf 'Meeting$event' | iconv -f utf-8 -t utf-16le; printf x; } | \"\$binary\""
# A terminal as standard input, from script(1) of util-linux, which ends
# the terminal's input when its own ends.
if command -v script >/dev/null 2>&1; then
	check "a terminal as standard input" "Ctrl-D" \
		"script -qec \"'\$binary' >/dev/null 2>'\$work/terminal'\" /dev/null </dev/null >/dev/null; cat \"\$work/terminal\" >&2"
else
	echo "note: no script(1); the note at a terminal is not checked"
fi

# The rfc5545 profile, told by its header, which has no METHOD line.
if "$binary" </dev/null 2>/dev/null | grep -q '^METHOD:'; then
	check "an operand" "are ignored" \
		"\"\$binary\" list.tsv </dev/null"
else
	check "an operand (rfc5545)" "usage:" \
		"\"\$binary\" list.tsv </dev/null"
	check "a zone that is none (rfc5545)" "is not a time zone" \
		"\"\$binary\" -z Mars/Olympus </dev/null"
	check "a start the clocks skip (rfc5545)" "the start is a time the clocks" \
		"printf 'Meeting\\t31.03.2024\\t02:30\\n' | \"\$binary\" -z Europe/Berlin"
	check "an end the clocks skip (rfc5545)" "the end is a time the clocks" \
		"printf 'Subject,Start Date,Start Time,End Date,End Time\\nMeeting,31.03.2024,01:00,31.03.2024,02:30\\n' | \"\$binary\" -z Europe/Berlin"
	check "a control character in the title (rfc5545)" "control character" \
		"printf 'Meet\\001ing$event' | \"\$binary\""
	check "SOURCE_DATE_EPOCH=1.5 (rfc5545)" "SOURCE_DATE_EPOCH" \
		"SOURCE_DATE_EPOCH=1.5 \"\$binary\" </dev/null"
fi

if [ "$failures" -gt 0 ]; then
	echo "$failures failures"
	exit 1
fi
echo "$checked messages found in the manual as rendered by$renderers"
exit 0
