/*
 * Turns cell values into the text their number format shows, plain or as HTML. GetDisplayValue
 * branches on the variant's type: numbers go to FormatDouble, which splits the format at
 * semicolons, compiles up to three sections into tokens, picks one by condition or sign and
 * renders it as a date or a number; strings go through a text section. Sections are compiled anew
 * on each call, so the formatter caches nothing. Separators and day, month and AM/PM names come
 * from the shared platform settings. The compiler knows just the plain letters d, m, y, h and s,
 * so a format in local letters must pass through DelocalizeFormat first. ParseNumberFormat and
 * ParseFormat split formats on their own, without the tokens.
 */
#include "formula/qxStandard.h"

#include <cmath>
#include <vector>

#include "platform/FormatSettings.h"

namespace tessel {

// Letters that DelocalizeFormat reads on each call, so a change takes effect with the next format.
// Month and minute are the same letter and differ in case alone, which is why an exact match is
// tried there before a caseless one.
char16_t LocalFormatDayIdentifier = u'\u0434';
char16_t LocalFormatMonthIdentifier = u'\u041C';
char16_t LocalFormatYearIdentifier = u'\u0433';
char16_t LocalFormatHourIdentifier = u'\u0447';
char16_t LocalFormatMinuteIdentifier = u'\u043C';
char16_t LocalFormatSecondIdentifier = u'\u0441';

namespace {

// Covers ASCII, Latin-1 and Cyrillic, as the local format letters may be any of these. 0xF7 is the
// division sign amid the small letters and has no capital. Cyrillic 0x0450..0x045F lies 80 above
// its capitals, not 32.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 32);
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 80);
  return c;
}

// ASCII alone is enough here: format codes and colour names are ASCII. The length never changes,
// so an index found in a lowered copy is valid in the source too.
char16_t Lower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  return c;
}

std::u16string LowerAscii(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = Lower(c);
  return out;
}

bool StartsNoCase(std::u16string_view s, size_t i, std::u16string_view w) {
  // Checked first, so that the loop can index s without running past its end.
  if (i + w.size() > s.size()) return false;
  for (size_t k = 0; k < w.size(); ++k)
    if (Lower(s[i + k]) != Lower(w[k])) return false;
  return true;
}

// One pass into a new string: replaced text is not searched again, so "&" to "&amp;" ends. The
// from text must not be empty, or the search would stay at the same index for ever.
void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  std::u16string out;
  size_t i = 0;
  for (size_t j; (j = s.find(from, i)) != std::u16string::npos; i = j + from.size()) {
    out.append(s, i, j - i);
    out.append(to);
  }
  out.append(s, i, std::u16string::npos);
  s.swap(out);
}

// The sections of a format, split at semicolons outside quotes and escapes.
std::vector<std::u16string> SplitSections(std::u16string_view f) {
  // Starts with one section, so callers may read element 0 even for an empty format. "0;;" gives
  // three sections, the last two empty.
  std::vector<std::u16string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < f.size(); ++i) {
    const char16_t c = f[i];
    if (quoted) {
      if (c == u'"') quoted = false;
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u'\\' && i + 1 < f.size()) {
      // Both characters are copied at once, so an escaped semicolon does not split and an escaped
      // quote does not open a literal. The backslash stays in for Compile to interpret.
      out.back().push_back(c);
      out.back().push_back(f[++i]);
      continue;
    } else if (c == u';') {
      out.emplace_back();
      continue;
    }
    out.back().push_back(c);
  }
  return out;
}

// Lower case, because they are compared with lowered text.
const char16_t* const kColours[] = {u"red", u"green", u"blue", u"black", u"maroon", u"yellow", u"white"};

// One element of a compiled section.
struct Tok {
  // "h:mm AM/PM" compiles to kDate H 1, kLit ":", kDate N 2, kLit " ", kAmPm. An elapsed code such
  // as [h] is kElapsed, and the zeros of "ss.00" are kSecFrac.
  enum Kind { kLit, kPic, kDate, kElapsed, kAmPm, kSecFrac, kAt, kGeneral } kind;
  std::u16string text;  // kLit: the literal; kPic: picture characters; kAmPm: as written
  char16_t letter = 0;  // kDate/kElapsed: D M Y H S (M resolved to N for minutes)
  int count = 0;        // run length; kSecFrac: decimals
};

// op and condValue have a meaning only when hasCond is set. empty tells that the section had no
// source text at all; "[Red]" leaves no tokens either, yet is not empty.
struct Section {
  std::vector<Tok> toks;
  std::u16string colour;   // one of the seven names, lower case
  bool hasCond = false;
  std::u16string op;
  double condValue = 0;
  bool isDate = false;
  bool hasDigits = false;  // 0 # ? placeholders
  bool hasGeneral = false;
  bool hasAt = false;
  bool empty = true;
};

bool IsDateLetter(char16_t c) {
  c = Lower(c);
  return c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u's';
}

// Reads a bracket at s[i] == '['; returns the index after ']'.
size_t ReadBracket(std::u16string_view s, size_t i, Section& sec) {
  // An unclosed bracket takes the rest of the section, and the returned index is then s.size(),
  // not one past it.
  size_t j = s.find(u']', i);
  if (j == std::u16string_view::npos) j = s.size();
  const std::u16string_view in = s.substr(i + 1, j - i - 1);
  const size_t next = j < s.size() ? j + 1 : j;
  if (in.empty()) return next;
  const std::u16string low = LowerAscii(in);
  for (const char16_t* c : kColours)
    if (low == c) { sec.colour = c; return next; }
  if (in[0] == u'$') {  // [$X-409]: the currency text X, the locale dropped
    // "[$€-407]" has its dash at index 2, so one character, the euro sign, is kept. "[$-409]" has
    // it at index 1, which leaves no currency text and adds no token.
    const size_t dash = in.find(u'-');
    const std::u16string_view cur = in.substr(1, dash == std::u16string_view::npos ? std::u16string_view::npos : dash - 1);
    if (!cur.empty()) sec.toks.push_back({Tok::kLit, std::u16string(cur)});
    return next;
  }
  if (in[0] == u'<' || in[0] == u'>' || in[0] == u'=') {
    size_t k = 0;
    while (k < in.size() && (in[k] == u'<' || in[k] == u'>' || in[k] == u'=')) ++k;
    // "[>=100]" gives op ">=" and condValue 100. The operator is kept as typed, so Matches has to
    // accept both orders of its characters. A condition without a number compares with 0, as
    // strtod returns 0 when it finds none.
    sec.hasCond = true;
    sec.op = std::u16string(in.substr(0, k));
    std::string num;
    for (char16_t c : in.substr(k)) num.push_back(static_cast<char>(c < 128 ? c : '?'));
    sec.condValue = std::strtod(num.c_str(), nullptr);
    return next;
  }
  const char16_t l = Lower(in[0]);
  // The bracket must hold one letter repeated in the same case: [hh] becomes kElapsed H with count
  // 2. Elapsed minutes keep the letter M; they are never turned into N.
  if ((l == u'h' || l == u'm' || l == u's') && in.find_first_not_of(in[0]) == std::u16string_view::npos) {
    sec.toks.push_back({Tok::kElapsed, {}, Upper(l), static_cast<int>(in.size())});
    sec.isDate = true;
    return next;
  }
  return next;  // other colours ([Color10], [Cyan]) and codes show nothing
}

// Neighbouring literals are merged into one token.
void AddLit(Section& sec, std::u16string_view s) {
  if (!sec.toks.empty() && sec.toks.back().kind == Tok::kLit) sec.toks.back().text.append(s);
  else sec.toks.push_back({Tok::kLit, std::u16string(s)});
}

// Merging matters here: Compile looks for a slash in the last picture token to tell whether a
// digit belongs to a denominator.
void AddPic(Section& sec, char16_t c) {
  if (!sec.toks.empty() && sec.toks.back().kind == Tok::kPic) sec.toks.back().text.push_back(c);
  else sec.toks.push_back({Tok::kPic, std::u16string(1, c)});
}

// Steps over quoted text, escaped characters and brackets much as Compile does, since a letter in
// a literal must not turn a number into a date: 0" days" and [Red]0 are not dates, while [h] is.
// An unclosed quote or bracket ends the search, as the rest holds no codes.
bool HasDateCodes(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'"') {
      const size_t j = s.find(u'"', i + 1);
      if (j == std::u16string_view::npos) return false;
      i = j;
    } else if (c == u'\\' || c == u'_' || c == u'*') {
      ++i;
    } else if (c == u'[') {
      const size_t j = s.find(u']', i);
      if (j == std::u16string_view::npos) return false;
      const std::u16string_view in = s.substr(i + 1, j - i - 1);
      const char16_t l = in.empty() ? 0 : Lower(in[0]);
      if ((l == u'h' || l == u'm' || l == u's') && in.find_first_not_of(in[0]) == std::u16string_view::npos) return true;
      i = j;
    } else if (StartsNoCase(s, i, u"AM/PM") || StartsNoCase(s, i, u"A/P")) {
      return true;
    } else if (StartsNoCase(s, i, u"General")) {
      i += 6;
    } else if (IsDateLetter(c)) {
      return true;
    }
  }
  return false;
}

Section Compile(std::u16string_view s) {
  Section sec;
  sec.empty = s.empty();
  // Settled before the loop, because the same character reads differently in the two kinds of
  // section: a slash or a stray 0 is a literal in a date but part of the picture in a number.
  sec.isDate = HasDateCodes(s);
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'"') {
      size_t j = s.find(u'"', i + 1);
      // An unclosed quote makes the rest of the section a literal.
      if (j == std::u16string_view::npos) j = s.size();
      AddLit(sec, s.substr(i + 1, j - i - 1));
      i = j;
    } else if (c == u'\\') {
      if (i + 1 < s.size()) AddLit(sec, s.substr(++i, 1));
    } else if (c == u'_') {
      AddLit(sec, u" ");
      ++i;  // the width of the next character: one space
    } else if (c == u'*') {
      ++i;  // a fill to the column width: nothing in a shown text
    } else if (c == u'[') {
      // ReadBracket returns the index after the bracket; the loop's own increment makes up for the
      // 1 taken off.
      i = ReadBracket(s, i, sec) - 1;
    } else if (StartsNoCase(s, i, u"General")) {
      sec.toks.push_back({Tok::kGeneral, {}});
      sec.hasGeneral = true;
      i += 6;
    } else if (c == u'@') {
      sec.toks.push_back({Tok::kAt, {}});
      sec.hasAt = true;
    } else if (sec.isDate) {
      if (StartsNoCase(s, i, u"AM/PM") || StartsNoCase(s, i, u"A/P")) {
        // Taken whole ahead of the date letters, or the M's would be read as months.
        const size_t n = StartsNoCase(s, i, u"AM/PM") ? 5 : 3;
        sec.toks.push_back({Tok::kAmPm, std::u16string(s.substr(i, n))});
        i += n - 1;
      } else if (IsDateLetter(c)) {
        // The run ignores case, so "yyYY" is one year of four letters.
        size_t n = 1;
        while (i + n < s.size() && Lower(s[i + n]) == Lower(c)) ++n;
        sec.toks.push_back({Tok::kDate, {}, Upper(c), static_cast<int>(n)});
        i += n - 1;
      } else if (c == u'.' && i + 1 < s.size() && s[i + 1] == u'0' && !sec.toks.empty() &&
                 ((sec.toks.back().kind == Tok::kDate && sec.toks.back().letter == u'S') ||
                  (sec.toks.back().kind == Tok::kElapsed && sec.toks.back().letter == u'S'))) {
        // A point counts as a decimal point of the seconds only straight after a seconds token;
        // elsewhere in a date it is a literal. All zeros of the run are consumed, but at most
        // three count, as the decoded time stops at milliseconds.
        size_t n = 0;
        while (i + 1 + n < s.size() && s[i + 1 + n] == u'0') ++n;
        sec.toks.push_back({Tok::kSecFrac, {}, 0, static_cast<int>(std::min<size_t>(n, 3))});
        i += n;
      } else {
        AddLit(sec, s.substr(i, 1));
      }
    } else {
      const bool exp = (c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
      // In "# ?/8" the 8 follows a slash in the same picture token and joins it as "?/8"; without
      // the slash it would be a literal.
      const bool afterSlash = c >= u'1' && c <= u'9' && !sec.toks.empty() && sec.toks.back().kind == Tok::kPic &&
                              sec.toks.back().text.find(u'/') != std::u16string::npos;
      if (c == u'0' || c == u'#' || c == u'?') {
        sec.hasDigits = true;
        AddPic(sec, c);
      } else if (c == u'.' || c == u',' || c == u'%' || c == u'/' || afterSlash) {
        AddPic(sec, c);
      } else if (exp) {
        AddPic(sec, c);
        // The sign is taken together with the E, as on its own it would become a literal and break
        // up the picture.
        AddPic(sec, s[++i]);
      } else {
        AddLit(sec, s.substr(i, 1));
      }
    }
  }
  // m and mm right after hours or right before seconds are minutes.
  int prev = -1;
  // prev is the last date or elapsed token, so literals in between do not count: in "h:mm" the mm
  // follows H, in "mm:ss" it precedes S, and both become N. In "dd/mm/yyyy" neither holds and it
  // stays a month. Three or more letters are always a month name.
  for (size_t k = 0; k < sec.toks.size(); ++k) {
    Tok& t = sec.toks[k];
    if (t.kind != Tok::kDate && t.kind != Tok::kElapsed) continue;
    if (t.kind == Tok::kDate && t.letter == u'M' && t.count <= 2) {
      bool minute = prev >= 0 && (sec.toks[prev].letter == u'H');
      for (size_t n = k + 1; !minute && n < sec.toks.size(); ++n) {
        const Tok& u = sec.toks[n];
        if (u.kind != Tok::kDate && u.kind != Tok::kElapsed) continue;
        minute = u.letter == u'S';
        break;
      }
      if (minute) t.letter = u'N';
    }
    prev = static_cast<int>(k);
  }
  return sec;
}

// A literal or picture run as a quoted literal of the number picture.
void QuoteInto(std::u16string& pic, std::u16string_view lit) {
  // Each character gets its own quotes, so that a 0 or # in a literal is not taken for a
  // placeholder. A quote cannot stand inside quotes and is escaped with a backslash instead.
  for (char16_t c : lit) {
    if (c == u'"') pic += u"\\\"";
    else { pic.push_back(u'"'); pic.push_back(c); pic.push_back(u'"'); }
  }
}

// The sign is already settled by FormatDouble: v comes without it when the chosen section writes
// its own.
std::u16string RenderNumber(const Section& sec, double v, const platform::TFormatSettings& fs) {
  if (sec.hasAt) return platform::FloatToStr(v, fs);  // a text section leaves numbers in the general form
  if (!sec.hasDigits && !sec.hasGeneral) {
    // A section without a picture shows its literal alone.
    std::u16string out;
    for (const Tok& t : sec.toks)
      if (t.kind == Tok::kLit) out += t.text;
      else if (t.kind == Tok::kPic) out += t.text;
      else if (t.kind == Tok::kAt) out += platform::FloatToStr(v, fs);
    return out;
  }
  if (sec.hasGeneral || !sec.hasDigits) {
    std::u16string out;
    for (const Tok& t : sec.toks)
      if (t.kind == Tok::kLit) out += t.text;
      else if (t.kind == Tok::kGeneral) out += platform::FloatToStr(v, fs);
    return out;
  }
  // Tokens are joined in their order, so a literal between digits keeps its place: 0" kg" becomes
  // 0" ""k""g".
  std::u16string pic;
  for (const Tok& t : sec.toks)
    if (t.kind == Tok::kPic) pic += t.text;
    else if (t.kind == Tok::kLit) QuoteInto(pic, t.text);
  return platform::FormatFloat(pic, v, fs);
}

// Pads with zeros to width but never cuts: 5 at width 2 gives "05", 2024 stays whole. A minus goes
// in front and does not count towards the width.
void Append(std::u16string& out, long long v, int width) {
  std::u16string d;
  for (const char ch : std::to_string(v < 0 ? -v : v)) d.push_back(static_cast<char16_t>(ch));
  if (v < 0) out.push_back(u'-');
  for (int i = static_cast<int>(d.size()); i < width; ++i) out.push_back(u'0');
  out += d;
}

std::u16string RenderDate(const Section& sec, double v, const platform::TFormatSettings& fs) {
  // Collected in a pass of their own, because both affect tokens that stand earlier: in "h AM/PM"
  // the hour is written before the AM/PM token is reached.
  int decimals = 0;
  bool twelve = false;
  for (const Tok& t : sec.toks) {
    if (t.kind == Tok::kSecFrac) decimals = std::max(decimals, t.count);
    if (t.kind == Tok::kAmPm) twelve = true;
  }
  // Rounded to what the format shows of the seconds.
  const double unit = std::pow(10.0, decimals);
  // Rounding comes before decoding so that a carry reaches minutes, hours and the day. 0.999999 is
  // 86399.9 seconds; in h:mm:ss it rounds to 86400 and so to the next day's 0:00:00.
  const double rounded = std::round(v * 86400.0 * unit) / (86400.0 * unit);
  platform::DateTimeParts d;
  // A serial that can't be decoded as a date is shown as a plain number, unrounded.
  if (!platform::DecodeSerial(rounded, d)) return platform::FloatToStr(v, fs);
  // Counted from the whole serial, not from the decoded parts, so elapsed hours can pass 24: 1.5
  // is 129600 seconds, and [h]:mm shows 36:00. Rounding again removes the division's error, which
  // the floor below could turn into a lost second.
  const double totalSeconds = std::round(rounded * 86400.0 * unit) / unit;
  std::u16string out;
  for (const Tok& t : sec.toks) {
    switch (t.kind) {
      case Tok::kLit: out += t.text; break;
      case Tok::kPic: out += t.text; break;
      case Tok::kGeneral: out += platform::FloatToStr(v, fs); break;
      case Tok::kAt: break;
      case Tok::kAmPm:
        // Five characters means AM/PM, which takes the strings of the settings; A/P shows one
        // letter in the case of its own first letter.
        if (t.text.size() == 5) out += d.hour < 12 ? fs.TimeAMString : fs.TimePMString;
        else out.push_back(d.hour < 12 ? (t.text[0] == u'a' ? u'a' : u'A') : (t.text[0] == u'a' ? u'p' : u'P'));
        break;
      case Tok::kSecFrac: {
        out.push_back(fs.DecimalSeparator);
        // Scales milliseconds to the decimals shown: 250 with two decimals is 250 / 10 = 25.
        long long frac = static_cast<long long>(std::llround(d.millisecond / std::pow(10.0, 3 - t.count)));
        Append(out, frac, t.count);
        break;
      }
      case Tok::kElapsed: {
        const long long secs = static_cast<long long>(std::floor(totalSeconds));
        // M means minutes here, since elapsed tokens are not renamed to N.
        const long long n = t.letter == u'H' ? secs / 3600 : t.letter == u'M' ? secs / 60 : secs;
        Append(out, n, t.count);
        break;
      }
      case Tok::kDate:
        switch (t.letter) {
          case u'D':
            if (t.count <= 2) Append(out, d.day, t.count);
            else out += t.count == 3 ? fs.ShortDayNames[d.dayOfWeek] : fs.LongDayNames[d.dayOfWeek];
            break;
          // Months count from 1 and the name arrays from 0. Five or more letters show the first
          // letter of the long name.
          case u'M':
            if (t.count <= 2) Append(out, d.month, t.count);
            else if (t.count == 3) out += fs.ShortMonthNames[d.month - 1];
            else if (t.count == 4) out += fs.LongMonthNames[d.month - 1];
            else out.push_back(fs.LongMonthNames[d.month - 1][0]);
            break;
          case u'Y':
            // One or two letters show two digits, so 2007 gives "07"; longer runs show four.
            if (t.count <= 2) Append(out, d.year % 100, 2);
            else Append(out, d.year, 4);
            break;
          case u'H': {
            // On a twelve-hour clock both 0 and 12 show as 12, and 13 as 1.
            const int h = twelve ? (d.hour % 12 == 0 ? 12 : d.hour % 12) : d.hour;
            Append(out, h, std::min(t.count, 2));
            break;
          }
          case u'N': Append(out, d.minute, std::min(t.count, 2)); break;
          case u'S': Append(out, d.second, std::min(t.count, 2)); break;
        }
        break;
    }
  }
  return out;
}

// Called only for sections with a condition. An operator not listed, "=" among them, is compared
// for equality.
bool Matches(const Section& s, double v) {
  const std::u16string& op = s.op;
  const double c = s.condValue;
  if (op == u"<") return v < c;
  if (op == u"<=" || op == u"=<") return v <= c;
  if (op == u">") return v > c;
  if (op == u">=" || op == u"=>") return v >= c;
  if (op == u"<>") return v != c;
  return v == c;
}

}  // namespace

// Swaps local letters for the plain ones at the same index of the two arrays; text in quotes is
// left alone.
std::u16string DelocalizeFormat(std::u16string_view Format) {
  const char16_t local[6] = {LocalFormatDayIdentifier,    LocalFormatMonthIdentifier,  LocalFormatYearIdentifier,
                             LocalFormatHourIdentifier,   LocalFormatMinuteIdentifier, LocalFormatSecondIdentifier};
  const char16_t plain[6] = {u'D', u'M', u'Y', u'h', u'm', u's'};
  std::u16string out(Format);
  bool quoted = false;
  for (char16_t& c : out) {
    if (c == u'"') { quoted = !quoted; continue; }
    if (quoted) continue;
    int hit = -1;
    for (int k = 0; k < 6 && hit < 0; ++k)
      if (c == local[k]) hit = k;
    // The caseless pass runs only when no exact match was found. By itself it would give month for
    // the minute letter too, as month comes first; it is there for other spellings, such as a
    // capital day letter.
    for (int k = 0; k < 6 && hit < 0; ++k)
      if (Upper(c) == Upper(local[k])) hit = k;
    if (hit >= 0) c = plain[hit];
  }
  return out;
}

std::u16string TXLSFormater::StringToHTML(std::u16string_view Value) const {
  std::u16string s(Value);
  // Must come first, or the ampersands of the entities inserted below would be escaped again, "<"
  // ending as "&amp;lt;".
  ReplaceAll(s, u"&", u"&amp;");
  ReplaceAll(s, u"<", u"&lt;");
  ReplaceAll(s, u">", u"&gt;");
  ReplaceAll(s, u"\"", u"&quot;");
  // The pair goes before the single return, which would otherwise leave the line feed behind the
  // break.
  ReplaceAll(s, u"\r\n", u"<br>");
  ReplaceAll(s, u"\r", u"<br>");
  return s;
}

bool TXLSFormater::ISRightHAlign(const Variant& Value) const {
  switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Double: return true;
    default: return false;
  }
}

bool TXLSFormater::ExtractColor(std::u16string& Format, std::u16string& Colour) const {
  Colour.clear();
  const std::u16string low = LowerAscii(Format);
  // Goes by the order of the table, not of the format, and removes one tag at most. Without a
  // match Format is unchanged and Colour is empty.
  for (const char16_t* name : kColours) {
    const std::u16string tag = u"[" + std::u16string(name) + u"]";
    const size_t at = low.find(tag);
    if (at == std::u16string::npos) continue;
    Colour = name;
    Format.erase(at, tag.size());
    return true;
  }
  return false;
}

void TXLSFormater::ParseNumberFormat(std::u16string_view Format, std::u16string& Positive, std::u16string& Negative,
                                     std::u16string& Zero, std::u16string& Other) const {
  std::vector<std::u16string> s = SplitSections(Format);
  Positive = s[0];
  // A section that is absent falls back to the positive one; one that is present but empty stays
  // empty, so "0;;" gives empty Negative and Zero.
  Negative = s.size() > 1 ? s[1] : Positive;
  Zero = s.size() > 2 ? s[2] : Positive;
  Other.clear();
  if (s.size() > 3) {
    // A fourth semicolon stays inside the other section.
    const size_t start = Format.size() - [&] {
      size_t n = 0;
      for (size_t k = 3; k < s.size(); ++k) n += s[k].size() + (k > 3);
      return n;
    }();
    Other = std::u16string(Format.substr(start));
  } else {
    Other = Positive;
  }
}

// One pass through three phases, prefix, picture and suffix, that never goes back. "0.00%" gives
// picture "0.00", suffix "%" and multiplier 100; "[h]:mm" gives picture "h:mm", as the brackets
// start a picture but are not stored.
void TXLSFormater::ParseFormat(std::u16string_view Section, std::u16string& Prefix, std::u16string& Picture,
                               std::u16string& Suffix, std::u16string& Colour, double& Multiplier) const {
  std::u16string s(Section);
  ExtractColor(s, Colour);
  // General becomes @, and @ clears the picture below, so a General section ends with an empty
  // Picture.
  for (size_t i = 0; (i = LowerAscii(s).find(u"general", i)) != std::u16string::npos;) s.replace(i, 7, u"@");
  Prefix.clear();
  Picture.clear();
  Suffix.clear();
  Multiplier = 1;
  if (s.empty()) return;
  const std::u16string_view start = u"#-.0@DHMSY[dhmsy";
  const std::u16string_view cont = u" #,-./0:ADHMPSYadhmpsy";
  enum { kPrefix, kPicture, kSuffix } phase = kPrefix;
  bool escape = false, quoted = false, skip = false;
  for (char16_t c : s) {
    if (skip) { skip = false; continue; }
    std::u16string& lit = phase == kSuffix ? Suffix : Prefix;
    if (phase == kPicture) {
      if (cont.find(c) != std::u16string_view::npos) { Picture.push_back(c); continue; }
      if (c == u'@') { Picture.clear(); continue; }
      if (c == u'[' || c == u']') continue;
      phase = kSuffix;
    }
    // Chosen again, because lit was bound before the phase could change; the character that ends
    // the picture belongs to the suffix.
    std::u16string& out = phase == kSuffix ? Suffix : lit;
    if (escape) { out.push_back(c); escape = false; continue; }
    // Stands before the test for a picture start, so a d or 0 in quotes stays literal text.
    if (quoted) {
      if (c == u'"') quoted = false;
      else out.push_back(c);
      continue;
    }
    if (phase == kPrefix && start.find(c) != std::u16string_view::npos) {
      phase = kPicture;
      if (c == u'@') Picture.clear();
      else if (c != u'[') Picture.push_back(c);
      continue;
    }
    if (c == u'\\') escape = true;
    else if (c == u'"') quoted = true;
    else if (c == u'%') { Multiplier *= 100; out.push_back(c); }
    else if (c == u'_') { out.push_back(u' '); skip = true; }
    else out.push_back(c);
  }
}

bool TXLSFormater::isDateFormat(std::u16string_view Format) const {
  for (const std::u16string& s : SplitSections(Format))
    if (HasDateCodes(s)) return true;
  return false;
}

std::u16string TXLSFormater::ToHtml(std::u16string Text, std::u16string_view Colour) const {
  // An empty text becomes a space and so ends up as one &nbsp;.
  if (Text.empty()) Text = u" ";
  Text = StringToHTML(Text);
  // Goes after the escaping, which would spoil the entity's ampersand, and before the font tag,
  // whose own space must remain.
  ReplaceAll(Text, u" ", u"&nbsp;");
  if (!Colour.empty()) Text = u"<font color=\"" + std::u16string(Colour) + u"\">" + Text + u"</font>";
  return Text;
}

std::u16string TXLSFormater::FormatString(const Variant& Value, bool HtmlStyle) const {
  // Null gives an empty text without a conversion. As HTML, an empty text is one &nbsp;, but
  // spaces inside a text stay as they are, unlike in ToHtml.
  std::u16string s = Value.IsNull() ? std::u16string() : platform::VarToText(Value);
  if (!HtmlStyle) return s;
  return s.empty() ? u"&nbsp;" : StringToHTML(s);
}

std::u16string TXLSFormater::FormatBoolean(const Variant& Value, bool) const {
  return Value.ToBoolean() ? u"True" : u"False";
}

std::u16string TXLSFormater::FormatDouble(std::u16string_view NumberFormat, double Value, bool HtmlStyle) const {
  const platform::TFormatSettings& fs = platform::FormatSettings();
  if (!std::isfinite(Value)) return HtmlStyle ? ToHtml(u"#NUM!", {}) : u"#NUM!";
  std::vector<std::u16string> texts = SplitSections(NumberFormat);
  std::vector<Section> secs;
  // The fourth section is for text and plays no part for numbers. Since SplitSections returns at
  // least one section, secs[0] exists.
  for (size_t k = 0; k < texts.size() && k < 3; ++k) secs.push_back(Compile(texts[k]));
  // Choose the section: by conditions where the format has them, else by sign.
  size_t pick = 0;
  bool negate = false;
  const bool conditional = secs[0].hasCond || (secs.size() > 1 && secs[1].hasCond);
  if (conditional) {
    // secs.size() stands for "none chosen yet" and also ends the loop once a section is picked.
    pick = secs.size();
    for (size_t k = 0; k < secs.size() && pick == secs.size(); ++k) {
      if (!secs[k].hasCond) {
        // A section without a condition after conditional ones: [>0] and
        // [<0] by default for the first two, the rest for the last.
        if (k == 1 && Value < 0) { pick = k; negate = true; }
        else if (k == secs.size() - 1) { pick = k; negate = k == 1 && Value < 0; }
        continue;
      }
      if (Matches(secs[k], Value)) {
        pick = k;
        // A condition that admits nothing above zero acts as a negative section, even in first
        // place: with [<0]"minus "0 the value -5 shows as "minus 5".
        negate = (secs[k].op == u"<" || secs[k].op == u"<=") && secs[k].condValue <= 0;
      }
    }
    // When no condition holds, the first section is used: 50 under "[>100]0;[<0]0" falls back to
    // it.
    if (pick == secs.size()) pick = 0;
    // Past the first section a negative number shows without its sign, as
    // the section is taken to write its own.
    if (pick > 0 && Value < 0) negate = true;
  } else if (Value < 0 && secs.size() > 1) {
    // -5 under "0;(0)" shows as "(5)". With a single section this branch is not taken and v keeps
    // its sign.
    pick = 1;
    negate = true;
  } else if (Value == 0 && secs.size() > 2) {
    pick = 2;
  }
  const Section& sec = secs[pick];
  const double v = negate ? -Value : Value;
  std::u16string text;
  // An empty section leaves the text empty, which is how "0;;" hides negative numbers and zeros.
  if (!sec.empty) text = sec.isDate ? RenderDate(sec, v, fs) : RenderNumber(sec, v, fs);
  return HtmlStyle ? ToHtml(std::move(text), sec.colour) : text;
}

std::u16string TXLSFormater::GetDisplayValue(const Variant& Value, std::u16string_view NumberFormat,
                                             bool HtmlStyle) const {
  // Formats that add nothing to the value; they skip the sections and take the plain text
  // conversion.
  auto plainGeneral = [&] {
    return NumberFormat.empty() || NumberFormat == u"@" ||
           (NumberFormat.size() == 7 && StartsNoCase(NumberFormat, 0, u"General"));
  };
  switch (Value.Type()) {
    case VarType::Integer:
    case VarType::Double:
    case VarType::Date:
      if (plainGeneral()) return FormatString(Value, HtmlStyle);
      return FormatDouble(NumberFormat, Value.AsDouble(), HtmlStyle);
    case VarType::Boolean: return FormatBoolean(Value, HtmlStyle);
    case VarType::String: {
      // Text shows under the format's text section: the fourth, or the first when it holds @.
      const std::vector<std::u16string> texts = SplitSections(NumberFormat);
      const std::u16string* textSection = texts.size() > 3 ? &texts[3] : nullptr;
      // With fewer than four sections, a first section without @ says nothing about text, and the
      // string is shown unchanged.
      if (!textSection && Compile(texts[0]).hasAt) textSection = &texts[0];
      if (!textSection || plainGeneral()) return FormatString(Value, HtmlStyle);
      const Section sec = Compile(*textSection);
      std::u16string text;
      // @" kg" turns "ten" into "ten kg". A fourth section without @ shows its literals alone, so
      // 0;0;0;"n/a" replaces the string with "n/a".
      for (const Tok& t : sec.toks)
        if (t.kind == Tok::kAt) text += Value.AsString();
        else if (t.kind == Tok::kLit || t.kind == Tok::kPic) text += t.text;
      if (!sec.hasAt && texts.size() > 3) text = sec.empty ? u"" : text;
      return HtmlStyle ? ToHtml(std::move(text), sec.colour) : text;
    }
    default: return FormatString(Value, HtmlStyle);
  }
}

}  // namespace tessel
