/*
 * Holds the two constants that readEvent sends in one request: the instruction as system text and
 * the schema as a generation setting. Both name the same nine members, so a change to one needs
 * the same change in the other.
 */
#pragma once
// What the event mode asks of the AI service; "{{TODAY}}" becomes the
// tablet's date.

namespace vesk::ai::prompts {

// The placeholder must be spelled exactly as withToday searches for it, or the service gets no
// date to count from. Of the members asked for, readEvent itself looks only at "readable".
inline constexpr const char *kEvent =
    "You read handwritten calendar entries on an e-ink tablet. The picture shows what the person wrote. Entries "
    "look like these:\n"
    "- \"Dentist Tue 9:30\"\n"
    "- \"Lunch with Maria Fri 12-13:30 at Café Luna\"\n"
    "- \"call mum tomorrow\"\n"
    "- \"pay rent 1.3.\"\n"
    "- \"Tom's birthday 14 June every year\"\n"
    "Today is {{TODAY}}. Work out the date from words such as tomorrow, next Friday or a weekday name: a weekday "
    "name means the next such day, today included only when the time is still to come.\n"
    "Reply with JSON only, with these members:\n"
    "- \"title\": short, as written, spelling slips fixed, without the date and time words;\n"
    "- \"date\": \"YYYY-MM-DD\";\n"
    "- \"start\": \"HH:MM\" in 24-hour time, or empty when no time was written;\n"
    "- \"end\": \"HH:MM\", or empty when no end was written;\n"
    "- \"allDay\": true when no time was written;\n"
    "- \"location\": where, or empty;\n"
    "- \"repeat\": empty, or an iCalendar recurrence rule (for instance FREQ=WEEKLY;BYDAY=MO) when the writing "
    "says it repeats;\n"
    "- \"task\": true when it reads as a to-do rather than an appointment (words such as buy, call, pay, "
    "remember to, or a checkbox);\n"
    "- \"readable\": false when nothing could be read.";

// The raw strings join into one JSON text, so the commas at their ends belong to it. All nine
// properties are required, which is why a missing time is asked for as an empty string.
inline constexpr const char *kEventSchema =
    R"({"type":"OBJECT","properties":{"title":{"type":"STRING"},"date":{"type":"STRING"},"start":{"type":"STRING"},)"
    R"("end":{"type":"STRING"},"allDay":{"type":"BOOLEAN"},"location":{"type":"STRING"},"repeat":{"type":"STRING"},)"
    R"("task":{"type":"BOOLEAN"},"readable":{"type":"BOOLEAN"}},)"
    R"("required":["title","date","start","end","allDay","location","repeat","task","readable"]})";

}  // namespace vesk::ai::prompts
