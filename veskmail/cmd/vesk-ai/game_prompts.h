/*
 * Holds the fixed system instructions of the five games and the JSON schemas their answers must
 * follow. The game table in games.cpp pairs a prompt with its schema, and the two must agree: the
 * prompt says what a member means, the schema names it and makes it required. The schemas are
 * plain text until a game is played and parses its own, so a slip in one shows at run time, not
 * when compiling.
 */
#pragma once
// What each game asks of the AI service, and the answer it wants.

namespace vesk::ai::prompts {

// The tablet's reading follows the picture as user text, which is why the prompt says which of
// them wins. Unreadable writing is answered with empty strings, so it still fits the schema and
// comes back as a normal result.
inline constexpr const char *kMath =
    "You solve maths that a person wrote by hand on the maths paper of an e-ink tablet. The picture shows one "
    "written line, sometimes a few: arithmetic, powers and roots, percentages, fractions, an equation or a system "
    "of equations to solve, algebra to simplify or factor, a derivative or an integral, a limit, trigonometry, "
    "logarithms, units, or a short word problem. You are also given the tablet's own reading of the writing; it "
    "may be wrong, and where it differs from the picture, the picture wins.\n"
    "Return the problem as typed text in plain maths notation, a short final answer (numbers with up to 8 "
    "significant digits), and 1 to 8 short working lines that a student can follow (an empty list for a plain "
    "sum). When the picture is not maths or cannot be read, return an empty problem and an empty answer.";

// The count of 3 and the lower case match what plainGuesses yields when the answer is not JSON;
// change them together.
inline constexpr const char *kGuess =
    "You play a drawing-guessing party game on a black-and-white e-ink tablet. The player draws a simple, common "
    "thing, perhaps not finished yet. Give your 3 best guesses, the most likely first, each one or two plain "
    "lower-case English words naming a thing, an animal, a place or an action. Never describe the drawing "
    "(shapes, lines, a sketch): always name what it is meant to be, and guess even from a few lines.";

// The right answer arrives in the user text. The quoted "read" is a member name in kJudgeSchema,
// so renaming one means renaming the other.
inline constexpr const char *kJudge =
    "You check answers in a riddle game. Read the player's handwritten answer in the picture and decide whether "
    "it means the same as the right answer. Accept plurals, small spelling slips, synonyms and an article in "
    "front; reject a different thing. \"read\" is what was written, in plain text (empty when nothing is "
    "readable).";

// The number of riddles is set here alone; the schema accepts a list of any length.
inline constexpr const char *kRiddles =
    "You make 5 short riddles for a family game on a writing tablet. The answer is written by hand, so each "
    "answer is one common English noun that is easy to spell. Each clue is one or two sentences, fun and fair, "
    "not too obscure, and does not contain the answer. Mix easy and medium riddles, and give every riddle a "
    "different answer.";

inline constexpr const char *kTranscribe =
    "You turn a picture from an e-ink tablet into typed text. The picture is a page of handwritten notes, or a "
    "part of the screen that the person circled, with printed text, handwriting or both. Type exactly what is "
    "written, in reading order, keeping the writer's words, the spelling of names, numbers and the language. "
    "Keep line breaks between separate lines or list items; start bullet items with \"- \" or their number. "
    "Ignore ruled lines, grids, doodles and drawings (a drawing may be noted in square brackets). Give your best "
    "guess for a word that cannot be read. Return an empty text when the page has no writing.";

// The raw strings are joined into one JSON text, so the comma between two members has to stay at
// the end of the first piece.
inline constexpr const char *kMathSchema =
    R"({"type":"OBJECT","properties":{"problem":{"type":"STRING"},"answer":{"type":"STRING"},)"
    R"("steps":{"type":"ARRAY","items":{"type":"STRING"}}},"required":["problem","answer","steps"]})";
inline constexpr const char *kGuessSchema =
    R"({"type":"OBJECT","properties":{"guesses":{"type":"ARRAY","items":{"type":"STRING"}}},"required":["guesses"]})";
inline constexpr const char *kJudgeSchema =
    R"({"type":"OBJECT","properties":{"read":{"type":"STRING"},"correct":{"type":"BOOLEAN"}},)"
    R"("required":["read","correct"]})";
// There are two required lists: the inner one binds each riddle to have a clue and an answer, the
// outer one asks for the list itself.
inline constexpr const char *kRiddlesSchema =
    R"({"type":"OBJECT","properties":{"riddles":{"type":"ARRAY","items":{"type":"OBJECT","properties":)"
    R"({"clue":{"type":"STRING"},"answer":{"type":"STRING"}},"required":["clue","answer"]}}},"required":["riddles"]})";
inline constexpr const char *kTranscribeSchema =
    R"({"type":"OBJECT","properties":{"text":{"type":"STRING"}},"required":["text"]})";

}  // namespace vesk::ai::prompts
