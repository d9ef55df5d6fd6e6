// The program assembler: parsing, word allocation, and writing progs.dat.
#include "tools/progasm/progasm.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "sim/progsfile.h"

namespace {

// ---- lexing ----------------------------------------------------------------

enum tok_kind { T_IDENT, T_NUMBER, T_STRING, T_VECTOR, T_PUNCT };

// A T_NUMBER keeps its source text, so "12abc" is a valid token here and fails only when
// ParseFloat or strtol reads it. A T_VECTOR holds what stood between the quotes, not yet split,
// and a T_STRING has its escapes already replaced.
struct token {
  tok_kind kind;
  std::string text;  // identifier, punctuation, or decoded literal
};

// Operand shapes: which statement words the text lists, in order.
enum shape { S_ABC, S_AB, S_AC, S_A, S_A_OPT, S_A_LABEL, S_LABEL };

// The range tests depend on the order of the opcode enumeration, so an opcode inserted inside one
// of these ranges takes on that range's shape. Whatever matches no test is treated as a
// three-operand opcode. Raw statements do not come through here.
shape OpShape(int op) {
  if (op == OP_DONE || op == OP_RETURN) return S_A_OPT;
  if (op >= OP_STORE_F && op <= OP_STOREP_FNC) return S_AB;
  if (op >= OP_NOT_F && op <= OP_NOT_FNC) return S_AC;
  if (op == OP_IF || op == OP_IFNOT) return S_A_LABEL;
  if (op >= OP_CALL0 && op <= OP_CALL8) return S_A;
  if (op == OP_STATE) return S_AB;
  if (op == OP_GOTO) return S_LABEL;
  return S_ABC;
}

// A statement as parsed, with its operands still tokens. They stay unresolved until
// ResolveStatements because a body may name globals, functions and labels that come later in the
// text. The file and line are kept so that errors found then still point at the source.
struct statement_src {
  std::string file;
  int line;
  int op;
  // Set for "raw" statements, whose op may be any number up to 65535 and so must not be used as an
  // index into signatures or progs_opcode_names.
  bool raw;
  std::vector<std::vector<token>> operands;
  int function;  // index into funcs
};

// The word is -1 from the time AddLocalName reserves the name until EndFunction places it. The
// type is filled in at that same moment.
struct local_sym {
  int word;
  int type;
};

struct function_src {
  std::string name;
  std::string file;
  int line;
  // Index in funcs_, which is also the value stored in the function's global word, so entries must
  // not be reordered or removed.
  int number;
  int builtin;  // > 0 for builtins
  struct param {
    int type;
    std::string name;
  };
  std::vector<param> params;
  std::vector<param> locals;
  // For a function with a body this is -1 until ResolveStatements reaches its first statement.
  // Builtins leave it at 0, since Write stores their negated number in its place.
  int first_statement = 0;
  int parm_start = 0;
  int words = 0;
  std::map<std::string, local_sym> scope;
  // The values are positions in pending_, counted over the whole program; label_base_ turns them
  // into final statement indices.
  std::map<std::string, int> labels;  // label -> statement index
};

// The file and line serve the duplicate-name message, which tells where the first definition
// stands.
struct symbol {
  int word;
  int type;
  std::string file;
  int line;
};

// Mirrors the eight bytes that Write emits for a definition. The name is an offset into strings_,
// and the type may carry DEF_SAVEGLOBAL on top of the type code.
struct def {
  uint16_t type;
  uint16_t ofs;
  int32_t name;
};

// Indexed by type code and used both to parse type names and to word the messages, so the order
// must follow the PT_ values.
const char *const type_names[PT_COUNT] = {"void",   "string", "float",    "vector",
                                          "entity", "field",  "function", "pointer"};

// Two passes over a program: Source is called for each text and declares names, allocates words
// and queues statements, then Finish is called once to fill in values, resolve operands and write
// the image. An object holds the state of one program and is not reset between programs.
class assembler {
 public:
  // Not owned, and must be set before the first Source call. Finish takes any entry in it as
  // failure, so it has to start empty.
  std::vector<std::string> *errors;

  void Source(const pa_source &src) {
    file_ = src.name;
    line_ = 0;
    size_t pos = 0;
    // The test is <= so that text without a final newline still gets its last line read. For "a\n"
    // the second pass sees an empty line at position 2, which substr allows, and then pos becomes
    // 3 and the loop ends.
    while (pos <= src.text.size()) {
      size_t nl = src.text.find('\n', pos);
      if (nl == std::string::npos) nl = src.text.size();
      line_++;
      std::vector<token> toks;
      // A line with a lexical error is dropped and reading goes on, so that one run can report
      // errors from many lines.
      if (Lex(src.text.substr(pos, nl - pos), &toks) && !toks.empty()) Line(toks);
      pos = nl + 1;
    }
    if (in_function_ >= 0) {
      Error(funcs_[in_function_].line,
            "function '" + funcs_[in_function_].name + "' has no \"end\"");
      // Without this reset the next source would be read as the rest of the unfinished function.
      in_function_ = -1;
    }
  }

  bool Finish(std::vector<uint8_t> *out) {
    // Initialisers run in source order, so a later "set" replaces the value given at the
    // declaration. One that names a function or field variable copies the value which that
    // variable holds at this moment.
    for (auto &v : initialisers_) {
      // Error builds its message from file_, so the position of the queued item has to be put back
      // before anything can fail.
      file_ = v.file;
      line_ = v.line;
      StoreValue(v.type, v.value, v.word);
    }
    // Resolution needs complete tables, such as the local words that EndFunction assigns, so it
    // does not start once parsing or an initialiser has failed.
    if (!errors->empty()) return false;
    ResolveStatements();
    if (!errors->empty()) return false;
    Write(out);
    return true;
  }

  // Fills entry 0 of each table with a dummy, which lets zero mean "none": string offset 0 is the
  // empty string, function 0 is the null function and statement 0 is a DONE that belongs to no
  // function. Automatic allocation starts after the fixed words, which can still be claimed with
  // "@n".
  assembler() {
    strings_.push_back('\0');
    string_ofs_[""] = 0;
    globals_space_.used[0] = true;  // word 0 stands for "no operand"
    globals_.assign(PROGS_FIXED_GLOBAL_WORDS, 0);
    globaldefs_.push_back({PT_VOID, 0, 0});
    fielddefs_.push_back({PT_VOID, 0, 0});
    function_src null_fn;
    null_fn.number = 0;
    null_fn.builtin = 0;
    null_fn.line = 0;
    funcs_.push_back(null_fn);
    statements_.push_back({OP_DONE, 0, 0, 0});  // no function starts at 0
  }

 private:
  std::string file_;
  int line_ = 0;
  int in_function_ = -1;

  std::vector<char> strings_;
  std::unordered_map<std::string, int32_t> string_ofs_;
  // The initial image of the globals as raw 32-bit words: float bits, string offsets, function
  // numbers or field offsets, depending on the type of the name that owns the word.
  std::vector<uint32_t> globals_;
  // Occupancy of one address space. Globals and fields are numbered separately, so the same word
  // number can be in use in both.
  struct word_space {
    const char *what;
    std::vector<bool> used;
    size_t next;  // where the search for free words starts
  };
  word_space globals_space_{"global", std::vector<bool>(PROGS_FIXED_GLOBAL_WORDS),
                            PROGS_FIXED_GLOBAL_WORDS};
  word_space fields_space_{"field", std::vector<bool>(PROGS_FIXED_FIELD_WORDS),
                           PROGS_FIXED_FIELD_WORDS};
  std::vector<def> globaldefs_;
  std::vector<def> fielddefs_;
  // One namespace for the globals, fields and functions of every source, the prelude included.
  std::map<std::string, symbol> symbols_;
  std::map<std::pair<int, std::string>, int> immediates_;
  std::vector<function_src> funcs_;
  // The statements of all functions in one list, in source order. Labels hold positions in it, so
  // nothing may be removed or inserted once queued.
  std::vector<statement_src> pending_;
  std::vector<progsstatement> statements_;
  // Offset of the name shared by the definitions of literals, or -1 until the first literal is
  // met, so that a program without literals does not carry the string.
  int32_t immediate_name_ = -1;

  // Initial values wait until every name is declared.
  struct initialiser {
    std::string file;
    int line;
    int type;
    std::vector<token> value;
    int word;
  };
  std::vector<initialiser> initialisers_;

  // Combines the given line with the current file_, so code that reports on a queued item must set
  // file_ first.
  void Error(int line, const std::string &msg) {
    errors->push_back(file_ + ":" + std::to_string(line) + ": " + msg);
  }
  void Error(const std::string &msg) { Error(line_, msg); }

  // Splits one line into tokens; false after reporting a lexical error.
  bool Lex(const std::string &s, std::vector<token> *out) {
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        i++;
      } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
        break;
      } else if (isalpha((unsigned char)c) || c == '_') {
        size_t j = i;
        while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
        out->push_back({T_IDENT, s.substr(i, j - i)});
        i = j;
      } else if (isdigit((unsigned char)c) || c == '.' ||
                 (c == '-' && i + 1 < s.size() &&
                  (isdigit((unsigned char)s[i + 1]) || s[i + 1] == '.'))) {
        // The scan is deliberately wide and leaves checking to the parser of the number. A sign is
        // taken only after an e, so "1e-5" is one token, while "3-4" gives the two tokens "3" and
        // "-4".
        size_t j = i + 1;
        while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '.' ||
                                ((s[j] == '-' || s[j] == '+') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
          j++;
        out->push_back({T_NUMBER, s.substr(i, j - i)});
        i = j;
      } else if (c == '"') {
        std::string text;
        size_t j = i + 1;
        for (;; j++) {
          if (j >= s.size()) {
            Error("unterminated string");
            return false;
          }
          if (s[j] == '"') break;
          if (s[j] == '\\') {
            // A backslash as the last character has nothing to escape; continuing moves j to the
            // end of the line, where the test above reports the string as unterminated.
            if (j + 1 >= s.size()) continue;
            char e = s[++j];
            if (e == 'n') text += '\n';
            else if (e == 't') text += '\t';
            else if (e == '"' || e == '\\') text += e;
            else {
              Error(std::string("unknown escape '\\") + e + "' in string");
              return false;
            }
          } else {
            text += s[j];
          }
        }
        out->push_back({T_STRING, text});
        i = j + 1;
      } else if (c == '\'') {
        size_t j = s.find('\'', i + 1);
        if (j == std::string::npos) {
          Error("unterminated vector");
          return false;
        }
        out->push_back({T_VECTOR, s.substr(i + 1, j - i - 1)});
        i = j + 1;
      } else if (strchr(",()=:@", c)) {
        out->push_back({T_PUNCT, std::string(1, c)});
        i++;
      } else {
        Error(std::string("unexpected character '") + c + "'");
        return false;
      }
    }
    return true;
  }

  // Tests the bounds itself, so the parsers can probe one past the last token without a check of
  // their own.
  static bool IsPunct(const std::vector<token> &t, size_t i, char c) {
    return i < t.size() && t[i].kind == T_PUNCT && t[i].text[0] == c;
  }

  int TypeCode(const token &t) {
    if (t.kind == T_IDENT)
      for (int i = 0; i < PT_COUNT; i++)
        if (t.text == type_names[i]) return i;
    Error("unknown type '" + t.text + "'");
    return -1;
  }

  bool ParseFloat(const std::string &s, float *out) {
    errno = 0;
    char *end = nullptr;
    float v = strtof(s.c_str(), &end);
    // The whole text must be used up, which rejects "12abc", and ERANGE rejects values that a
    // float cannot hold, such as 1e99.
    if (end == s.c_str() || *end || errno == ERANGE) {
      Error("bad number '" + s + "'");
      return false;
    }
    *out = v;
    return true;
  }

  bool ParseVector(const std::string &s, float v[3]) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && s[i] == ' ') i++;
      size_t j = i;
      while (j < s.size() && s[j] != ' ') j++;
      // Runs of spaces count as one separator, so '0  0 24' still gives three parts.
      if (j > i) parts.push_back(s.substr(i, j - i));
      i = j;
    }
    if (parts.size() != 3) {
      Error("a vector needs three numbers: '" + s + "'");
      return false;
    }
    for (int k = 0; k < 3; k++)
      if (!ParseFloat(parts[k], &v[k])) return false;
    return true;
  }

  // Copies the bits instead of casting the pointer, which would break the aliasing rules. For 1.0
  // the result is 1065353216.
  static uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
  }

  // Gives equal strings one shared offset. The table only grows, so offsets already handed out
  // stay right. Starting from the single zero byte, "ab" goes to offset 1 and the next new string
  // to offset 4.
  int32_t String(const std::string &s) {
    auto it = string_ofs_.find(s);
    if (it != string_ofs_.end()) return it->second;
    int32_t ofs = (int32_t)strings_.size();
    strings_.insert(strings_.end(), s.begin(), s.end());
    strings_.push_back('\0');
    string_ofs_[s] = ofs;
    return ofs;
  }

  // Marks words [w, w + n) of an occupancy table; false when one is taken.
  static bool Claim(std::vector<bool> *used, size_t w, int n) {
    // The table grows on demand to the end of the run. For fields its size matters beyond this
    // check, because Write stores it as the number of field words.
    if (used->size() < w + n) used->resize(w + n, false);
    // All words are tested before any is marked, so a refused run leaves no word half claimed.
    for (int k = 0; k < n; k++)
      if ((*used)[w + k]) return false;
    for (int k = 0; k < n; k++) (*used)[w + k] = true;
    return true;
  }

  // Words of a new global or field: at a fixed word, or (at < 0) from the
  // first free word after the fixed layout.  -1 after reporting an error.
  int Alloc(word_space *space, int size, int at) {
    if (at >= 0) {
      // Word numbers are stored in 16 bits, so the last word of the run must be at most 65535. A
      // three-word vector fits at @65533 but not at @65534, where at + size is 65537.
      if (at + size > 65536) {
        Error(std::string(space->what) + " word @" + std::to_string(at) + " is out of range");
        return -1;
      }
      if (!Claim(&space->used, at, size)) {
        Error(std::string(space->what) + " word @" + std::to_string(at) + " is already in use");
        return -1;
      }
      return at;
    }
    while (!Claim(&space->used, space->next, size)) space->next++;
    // The search moves forward and does not come back for gaps. With next at 101 and word 102
    // taken, a vector goes to 103..105 and word 101 is left to an explicit "@101".
    at = (int)space->next;
    space->next += size;
    if (at + size > 65536) {
      Error(std::string("too many ") + space->what + " words");
      return -1;
    }
    return at;
  }

  int AllocGlobal(int size, int at) {
    at = Alloc(&globals_space_, size, at);
    // Keeps globals_ as long as the highest word handed out, zero filled, so that callers can
    // store into the new words at once. An error result passes through without growing it.
    if (at >= 0 && globals_.size() < (size_t)(at + size)) globals_.resize(at + size, 0);
    return at;
  }

  int AllocField(int size, int at) { return Alloc(&fields_space_, size, at); }

  // Refuses names already used by a parameter or local of an earlier function. Operand looks in
  // the function's scope before symbols_, so such a global would be hidden inside that function.
  // AddLocalName makes the same check in the other direction.
  bool NewSymbol(const std::string &name, int word, int type) {
    for (auto &f : funcs_)
      if (f.scope.count(name)) {
        Error("duplicate name '" + name + "' (a parameter or local of '" + f.name + "')");
        return false;
      }
    auto it = symbols_.find(name);
    if (it != symbols_.end()) {
      Error("duplicate name '" + name + "' (first defined at " + it->second.file + ":" +
            std::to_string(it->second.line) + ")");
      return false;
    }
    symbols_[name] = {word, type, file_, line_};
    return true;
  }

  // Global definitions (and symbols) of a named global; vectors also get
  // their components.
  void DefineGlobal(const std::string &name, int word, int type, bool save) {
    uint16_t t = (uint16_t)type;
    if (save && (type == PT_STRING || type == PT_FLOAT || type == PT_ENTITY)) t |= DEF_SAVEGLOBAL;
    globaldefs_.push_back({t, (uint16_t)word, String(name)});
    // The components are names for the vector's own words and take no new storage: a vector "org"
    // at word 40 gives org_x at 40, org_y at 41 and org_z at 42.
    if (type == PT_VECTOR) {
      static const char *sfx[3] = {"_x", "_y", "_z"};
      for (int k = 0; k < 3; k++) {
        if (!NewSymbol(name + sfx[k], word + k, PT_FLOAT)) return;
        globaldefs_.push_back({PT_FLOAT, (uint16_t)(word + k), String(name + sfx[k])});
      }
    }
  }

  // The value of an initialiser or literal operand, into globals word w.
  bool StoreValue(int type, const std::vector<token> &v, int w) {
    if (v.size() == 1 && v[0].kind == T_IDENT) {
      auto it = symbols_.find(v[0].text);
      if (it == symbols_.end()) {
        Error("undefined name '" + v[0].text + "'");
        return false;
      }
      // Copies what the named word holds, a function number or field offset, and not the word's
      // own number. Values of the other types must be written as literals.
      if ((type == PT_FUNCTION || type == PT_FIELD) && it->second.type == type) {
        globals_[w] = globals_[it->second.word];
        return true;
      }
      Error("'" + v[0].text + "' is not a " + type_names[type] + " value");
      return false;
    }
    // Reached with an empty list too, as from "set x =" with nothing after the sign.
    if (v.size() != 1) {
      Error("bad value");
      return false;
    }
    const token &t = v[0];
    if (type == PT_FLOAT && t.kind == T_NUMBER) {
      float f;
      if (!ParseFloat(t.text, &f)) return false;
      globals_[w] = Bits(f);
      return true;
    }
    if (type == PT_STRING && t.kind == T_STRING) {
      globals_[w] = (uint32_t)String(t.text);
      return true;
    }
    if (type == PT_VECTOR && t.kind == T_VECTOR) {
      float f[3];
      if (!ParseVector(t.text, f)) return false;
      for (int k = 0; k < 3; k++) globals_[w + k] = Bits(f[k]);
      return true;
    }
    // Nothing has to be stored, because globals words start as zero and no other entity value is
    // accepted.
    if (type == PT_ENTITY && t.kind == T_NUMBER && t.text == "0") return true;
    Error(std::string("bad ") + type_names[type] + " value");
    return false;
  }

  // "@n" at position i; returns n or -1 when absent.  -2 on error.
  int ParseAt(const std::vector<token> &t, size_t *i) {
    // The position moves only on success, past both tokens. Absence is not an error, so callers
    // have to tell -1 from -2.
    if (!IsPunct(t, *i, '@')) return -1;
    if (*i + 1 >= t.size() || t[*i + 1].kind != T_NUMBER) {
      Error("'@' needs a word number");
      return -2;
    }
    char *end;
    long n = strtol(t[*i + 1].text.c_str(), &end, 10);
    // The check on end rejects numbers such as "12.5", which the lexer lets through.
    if (*end || n < 0 || n > 65535) {
      Error("bad word number '" + t[*i + 1].text + "'");
      return -2;
    }
    *i += 2;
    return (int)n;
  }

  bool ExpectName(const std::vector<token> &t, size_t i, const char *what) {
    if (i < t.size() && t[i].kind == T_IDENT) return true;
    Error(std::string("expected ") + what);
    return false;
  }

  // Sends the line by state first and keyword second: while a function is open everything goes to
  // FunctionLine, declarations included. Source does not pass empty lists, so t[0] exists.
  void Line(const std::vector<token> &t) {
    if (in_function_ >= 0) {
      FunctionLine(t);
      return;
    }
    if (t[0].kind != T_IDENT) {
      Error("expected a declaration");
      return;
    }
    const std::string &kw = t[0].text;
    if (kw == "global" || kw == "const") Global(t, kw == "const");
    else if (kw == "field") Field(t);
    else if (kw == "set") Set(t);
    else if (kw == "builtin" || kw == "function") Function(t, kw == "builtin");
    else if (kw == "end") Error("\"end\" outside a function");
    else Error("unknown declaration '" + kw + "'");
  }

  // "<keyword> <type> <name> [@word] [= value]", the value only where one
  // is allowed.  False after reporting an error.
  bool Declaration(const std::vector<token> &t, bool value_allowed, int *type, int *at,
                   std::vector<token> *value) {
    if (t.size() < 3) {
      Error("expected a type and a name");
      return false;
    }
    *type = TypeCode(t[1]);
    if (*type < 0 || !ExpectName(t, 2, "a name")) return false;
    size_t i = 3;
    *at = ParseAt(t, &i);
    if (*at == -2) return false;
    if (value_allowed && IsPunct(t, i, '=')) {
      // Takes everything after the sign without looking at it; StoreValue judges it once all names
      // are known. When no value is allowed this is not reached, which is why Field can pass a
      // null pointer.
      value->assign(t.begin() + i + 1, t.end());
    } else if (i < t.size()) {
      Error("unexpected '" + t[i].text + "'");
      return false;
    }
    return true;
  }

  void Global(const std::vector<token> &t, bool is_const) {
    int type, at;
    std::vector<token> value;
    if (!Declaration(t, true, &type, &at, &value)) return;
    if (is_const && value.empty()) {
      Error("a constant needs a value");
      return;
    }
    // The word is claimed before the name is entered, since the symbol and definitions need its
    // number. If the name is then refused, the word stays claimed, which does not matter because
    // the recorded error stops Finish.
    int w = AllocGlobal(progs_type_size[type], at);
    if (w < 0 || !NewSymbol(t[2].text, w, type)) return;
    DefineGlobal(t[2].text, w, type, !is_const);
    if (!value.empty()) initialisers_.push_back({file_, line_, type, value, w});
  }

  // A field takes words in the entity layout and, for each of its names, one global word that
  // holds the field's offset. Statements refer to that global, which is why its symbol has type
  // PT_FIELD while the value's own type goes into fielddefs_.
  void Field(const std::vector<token> &t) {
    int type, at;
    if (!Declaration(t, false, &type, &at, nullptr)) return;
    int fw = AllocField(progs_type_size[type], at);
    if (fw < 0) return;
    const std::string &name = t[2].text;
    int n = type == PT_VECTOR ? 4 : 1;
    static const char *sfx[4] = {"", "_x", "_y", "_z"};
    for (int k = 0; k < n; k++) {
      // The plain name and _x share the first word. For a vector at field word 105 the four names
      // get offsets 105, 105, 106 and 107.
      int ofs = fw + (k > 0 ? k - 1 : 0);
      int ftype = k == 0 ? type : PT_FLOAT;
      std::string nm = name + sfx[k];
      int gw = AllocGlobal(1, -1);
      if (gw < 0 || !NewSymbol(nm, gw, PT_FIELD)) return;
      globals_[gw] = (uint32_t)ofs;
      fielddefs_.push_back({(uint16_t)ftype, (uint16_t)ofs, String(nm)});
      globaldefs_.push_back({PT_FIELD, (uint16_t)gw, String(nm)});
    }
  }

  void Set(const std::vector<token> &t) {
    if (!ExpectName(t, 1, "a global") || !IsPunct(t, 2, '=')) {
      // A bare "set" has already been reported by ExpectName, so a second message is held back.
      if (t.size() > 1) Error("expected \"set <global> = <value>\"");
      return;
    }
    // The target must be declared before this line, unlike a name used as the value, which may
    // come later. Its type and word are taken now.
    auto it = symbols_.find(t[1].text);
    if (it == symbols_.end()) {
      Error("undefined name '" + t[1].text + "'");
      return;
    }
    // The sign was found at index 2, so there are at least three tokens and begin() + 3 is in
    // range, though the value may be empty.
    initialisers_.push_back({file_, line_, it->second.type,
                             std::vector<token>(t.begin() + 3, t.end()), it->second.word});
  }

  // Reads "(<type> <name>, ...)" from position i.
  bool ParamList(const std::vector<token> &t, size_t i, function_src *f) {
    if (!IsPunct(t, i, '(')) {
      Error("expected '('");
      return false;
    }
    i++;
    while (!IsPunct(t, i, ')')) {
      if (i + 1 >= t.size()) {
        Error("expected a parameter type and name");
        return false;
      }
      int type = TypeCode(t[i]);
      if (type < 0 || !ExpectName(t, i + 1, "a parameter name")) return false;
      if (type == PT_VOID) {
        Error("a parameter cannot be void");
        return false;
      }
      f->params.push_back({type, t[i + 1].text});
      i += 2;
      if (IsPunct(t, i, ')')) break;
      if (!IsPunct(t, i, ',')) {
        Error("expected ',' or ')'");
        return false;
      }
      i++;
      // Without this test "(float a,)" would pass, because the loop condition accepts a ')' at
      // this point.
      if (IsPunct(t, i, ')')) {
        Error("expected a parameter type and name");
        return false;
      }
    }
    // The function record has room for exactly PROGS_MAX_PARMS size bytes.
    if (f->params.size() > PROGS_MAX_PARMS) {
      Error("more than 8 parameters");
      return false;
    }
    if (i + 1 != t.size()) {
      Error("unexpected text after ')'");
      return false;
    }
    return true;
  }

  void Function(const std::vector<token> &t, bool builtin) {
    function_src f;
    f.file = file_;
    f.line = line_;
    f.builtin = 0;
    size_t i = 1;
    if (builtin) {
      long n = 0;
      char *end = nullptr;
      if (i < t.size() && t[i].kind == T_NUMBER) n = strtol(t[i].text.c_str(), &end, 10);
      // A null end means that there was no number token. The number is later written negated, so
      // it has to be at least 1 to differ from a statement index.
      if (!end || *end || n < 1 || n > 32767) {
        Error("a builtin needs a number from 1 to 32767");
        return;
      }
      f.builtin = (int)n;
      i++;
    }
    if (!ExpectName(t, i, "a function name")) return;
    f.name = t[i].text;
    if (!ParamList(t, i + 1, &f)) return;
    // Must equal the index that push_back gives the entry below, so nothing may be added to funcs_
    // in between.
    f.number = (int)funcs_.size();
    int gw = AllocGlobal(1, -1);
    if (gw < 0 || !NewSymbol(f.name, gw, PT_FUNCTION)) return;
    globals_[gw] = (uint32_t)f.number;
    globaldefs_.push_back({PT_FUNCTION, (uint16_t)gw, String(f.name)});
    // A builtin's parameter names only document it; it has no locals.
    if (!builtin)
      for (auto &p : f.params)
        if (!AddLocalName(&f, p.name)) return;
    funcs_.push_back(f);
    if (!builtin) {
      in_function_ = (int)funcs_.size() - 1;
      // Set on the stored copy, since f was copied by push_back and changes to it would no longer
      // count.
      funcs_.back().first_statement = -1;
    }
  }

  // Only reserves the name. The word and type are unknown until EndFunction, which overwrites this
  // entry.
  bool AddLocalName(function_src *f, const std::string &name) {
    if (symbols_.count(name) || f->scope.count(name)) {
      Error("duplicate name '" + name + "'");
      return false;
    }
    f->scope[name] = {-1, PT_VOID};
    return true;
  }

  // Takes its tokens by value because labels and the raw opcode number are erased from the front
  // as they are read.
  void FunctionLine(std::vector<token> t) {
    // The reference stays valid through the call because funcs_ grows only in Function, which Line
    // does not reach while a function is open.
    function_src &f = funcs_[in_function_];
    // Labels, alone or in front of a statement.
    while (t.size() >= 2 && t[0].kind == T_IDENT && IsPunct(t, 1, ':')) {
      if (f.labels.count(t[0].text) || f.scope.count(t[0].text)) {
        Error("duplicate label '" + t[0].text + "'");
      } else {
        // The label marks the next statement to be queued. Before "end" there is none yet, and
        // EndFunction then supplies a DONE for it to point at.
        f.labels[t[0].text] = (int)pending_.size();
      }
      t.erase(t.begin(), t.begin() + 2);
    }
    if (t.empty()) return;
    if (t[0].kind != T_IDENT) {
      Error("expected a statement");
      return;
    }
    const std::string &kw = t[0].text;
    if (kw == "end") {
      if (t.size() > 1) Error("unexpected text after \"end\"");
      EndFunction();
      return;
    }
    if (kw == "local") {
      if (t.size() != 3) {
        Error("expected \"local <type> <name>\"");
        return;
      }
      int type = TypeCode(t[1]);
      if (type < 0 || !ExpectName(t, 2, "a name")) return;
      if (type == PT_VOID) {
        Error("a local cannot be void");
        return;
      }
      if (!AddLocalName(&f, t[2].text)) return;
      // The component names are reserved as well, so that a later local or global cannot take
      // them.
      if (type == PT_VECTOR)
        for (const char *s : {"_x", "_y", "_z"})
          if (!AddLocalName(&f, t[2].text + s)) return;
      f.locals.push_back({type, t[2].text});
      return;
    }
    statement_src s;
    s.file = file_;
    s.line = line_;
    s.function = in_function_;
    s.raw = kw == "raw";
    s.op = -1;
    if (s.raw) {
      char *end = nullptr;
      long n = -1;
      if (t.size() > 1 && t[1].kind == T_NUMBER) n = strtol(t[1].text.c_str(), &end, 10);
      if (!end || *end || n < 0 || n > 65535) {
        Error("raw needs an opcode number from 0 to 65535");
        return;
      }
      s.op = (int)n;
      // Drops the number and an optional comma so that the first operand stands at index 1, as for
      // named opcodes: "raw 90, x, y" has the operands x and y. Erasing from index 1 leaves t[0],
      // and with it kw, in place.
      t.erase(t.begin() + 1);
      if (IsPunct(t, 1, ',')) t.erase(t.begin() + 1);
    } else {
      for (int op = 0; op < OP_COUNT; op++)
        if (kw == progs_opcode_names[op]) s.op = op;
      if (s.op < 0) {
        Error("unknown opcode '" + kw + "'");
        return;
      }
    }
    // Operands split at commas.
    if (t.size() > 1) {
      // Empty pieces are kept, so "a,,b" has three operands and the middle one is reported below.
      // A statement without any text after the opcode has none, which is how a bare RETURN is told
      // apart.
      std::vector<token> cur;
      for (size_t i = 1; i < t.size(); i++) {
        if (IsPunct(t, i, ',')) {
          s.operands.push_back(cur);
          cur.clear();
        } else {
          cur.push_back(t[i]);
        }
      }
      s.operands.push_back(cur);
    }
    // Raw statements take from zero to three operands, and words not given are written as 0.
    size_t want = 3, min = 3;
    if (!s.raw) {
      switch (OpShape(s.op)) {
        case S_ABC: want = min = 3; break;
        case S_AB: case S_AC: case S_A_LABEL: want = min = 2; break;
        case S_A: case S_LABEL: want = min = 1; break;
        case S_A_OPT: want = 1, min = 0; break;
      }
    } else {
      min = 0;
    }
    if (s.operands.size() < min || s.operands.size() > want) {
      Error(kw + " takes " + std::to_string(want) + " operand" + (want == 1 ? "" : "s"));
      return;
    }
    for (auto &o : s.operands)
      if (o.empty()) {
        Error("empty operand");
        return;
      }
    pending_.push_back(s);
  }

  // Closes the function: places its parameters and locals in one run of
  // globals words and appends a DONE unless the body already ends in one.
  void EndFunction() {
    function_src &f = funcs_[in_function_];
    // Parameters come first, in declared order, because the function record stores just the start,
    // the total and the parameter sizes. For (vector org, float d) with a local entity e, org is
    // at start + 0, d at + 3 and e at + 4, five words in all.
    f.words = 0;
    for (auto &p : f.params) f.words += progs_type_size[p.type];
    for (auto &l : f.locals) f.words += progs_type_size[l.type];
    f.parm_start = f.words ? AllocGlobal(f.words, -1) : 0;
    if (f.parm_start < 0) return;
    int w = f.parm_start;
    auto place = [&](const function_src::param &p) {
      f.scope[p.name] = {w, p.type};
      globaldefs_.push_back({(uint16_t)p.type, (uint16_t)w, String(p.name)});
      if (p.type == PT_VECTOR) {
        static const char *sfx[3] = {"_x", "_y", "_z"};
        for (int k = 0; k < 3; k++) {
          f.scope[p.name + sfx[k]] = {w + k, PT_FLOAT};
          globaldefs_.push_back({PT_FLOAT, (uint16_t)(w + k), String(p.name + sfx[k])});
        }
      }
      w += progs_type_size[p.type];
    };
    for (auto &p : f.params) place(p);
    for (auto &l : f.locals) place(l);
    int body_end = (int)pending_.size();
    bool ends = false;
    // pending_ is shared, so for an empty body its last entry belongs to the function before. The
    // owner has to be compared before that statement can count as an ending.
    if (body_end > 0 && pending_[body_end - 1].function == in_function_) {
      int last_op = pending_[body_end - 1].op;
      // A raw statement does not count as an ending, whatever its number, so a DONE is added after
      // it.
      ends = !pending_[body_end - 1].raw &&
             (last_op == OP_DONE || last_op == OP_RETURN || last_op == OP_GOTO);
    }
    // A label in front of "end" needs a statement to land on, so the DONE is added even when the
    // last statement is a RETURN or GOTO.
    for (auto &l : f.labels)
      if (l.second == body_end) ends = false;
    if (!ends) {
      statement_src s;
      s.file = file_;
      s.line = line_;
      s.op = OP_DONE;
      s.raw = false;
      s.function = in_function_;
      pending_.push_back(s);
    }
    in_function_ = -1;
  }

  // The globals word an operand names, and its type (-1 for a word of
  // any type); -1 after an error.
  int Operand(const statement_src &s, const std::vector<token> &o, int *type_out) {
    const function_src &f = funcs_[s.function];
    *type_out = -1;
    // A word given by number has no declared type, so the type stays -1 and CheckType lets it
    // pass.
    if (o.size() == 2 && IsPunct(o, 0, '@') && o[1].kind == T_NUMBER) {
      size_t i = 0;
      return ParseAt(o, &i);
    }
    if (o.size() != 1) {
      Error("bad operand");
      return -1;
    }
    const token &t = o[0];
    if (t.kind == T_IDENT) {
      // The local scope is searched first; parameters and locals have their final words by now
      // because EndFunction ran during parsing.
      auto l = f.scope.find(t.text);
      if (l != f.scope.end()) {
        *type_out = l->second.type;
        return l->second.word;
      }
      auto g = symbols_.find(t.text);
      if (g != symbols_.end()) {
        // The return value and parameter slots carry values of every type.
        int w = g->second.word;
        *type_out = w >= OFS_RETURN && w < OFS_PARM(PROGS_MAX_PARMS) ? -1 : g->second.type;
        return w;
      }
      Error("undefined name '" + t.text + "'");
      return -1;
    }
    int type = t.kind == T_NUMBER ? PT_FLOAT : t.kind == T_STRING ? PT_STRING
             : t.kind == T_VECTOR ? PT_VECTOR : -1;
    if (type < 0) {
      Error("bad operand '" + t.text + "'");
      return -1;
    }
    *type_out = type;
    // Literals share one word per distinct value; a number is keyed by its
    // bits so that 1 and 1.0 meet.
    std::string key = t.text;
    if (type == PT_FLOAT) {
      float v;
      if (!ParseFloat(t.text, &v)) return -1;
      // 1 and 1.0 both give "1065353216", while 0 and -0 have different bits and get separate
      // words.
      key = std::to_string(Bits(v));
    } else if (type == PT_VECTOR) {
      float v[3];
      if (!ParseVector(t.text, v)) return -1;
      key = std::to_string(Bits(v[0])) + " " + std::to_string(Bits(v[1])) + " " +
            std::to_string(Bits(v[2]));
    }
    // The type is part of the key, since the string "1065353216" would otherwise share a word with
    // the number 1.
    auto it = immediates_.find({type, key});
    if (it != immediates_.end()) return it->second;
    // Literals get their words while statements are resolved, after the declarations of all
    // sources, so they cannot take a word that a later "@n" asks for.
    int w = AllocGlobal(progs_type_size[type], -1);
    if (w < 0 || !StoreValue(type, o, w)) return -1;
    if (immediate_name_ < 0) immediate_name_ = String("IMMEDIATE");
    globaldefs_.push_back({(uint16_t)type, (uint16_t)w, immediate_name_});
    immediates_[{type, key}] = w;
    return w;
  }

  // Returns the distance from the jump to its target. A label at pending position 10 becomes
  // statement 11, so a jump at index 8 gets 10 + 1 - 8 = 3; a target further up gives a negative
  // distance. The 0 returned on failure is not written out, since the error stops Finish.
  int Label(const statement_src &s, const std::vector<token> &o, int index) {
    const function_src &f = funcs_[s.function];
    if (o.size() != 1 || o[0].kind != T_IDENT) {
      Error("expected a label");
      return 0;
    }
    auto it = f.labels.find(o[0].text);
    if (it == f.labels.end()) {
      Error("undefined label '" + o[0].text + "'");
      return 0;
    }
    return label_base_ + it->second - index;
  }

  int label_base_ = 0;

  // What each opcode takes in a, b and c: F float, V vector, S string,
  // E entity, D field, U function, P pointer, * anything, - unused.
  static constexpr const char *signatures[OP_COUNT] = {
      "*--", "FFF", "VVF", "FVV", "VFV", "FFF", "FFF", "VVV", "FFF", "VVV",  // DONE..SUB_V
      "FFF", "VVF", "SSF", "EEF", "UUF",                                       // EQ_*
      "FFF", "VVF", "SSF", "EEF", "UUF",                                       // NE_*
      "FFF", "FFF", "FFF", "FFF",                                              // LE..GT
      "EDF", "EDV", "EDS", "EDE", "EDD", "EDU", "EDP",                         // INDIRECT_*, ADDRESS
      "FF-", "VV-", "SS-", "EE-", "DD-", "UU-",                                // STORE_*
      "FP-", "VP-", "SP-", "EP-", "DP-", "UP-",                                // STOREP_*
      "*--", "F-F", "V-F", "S-F", "E-F", "U-F", "*--", "*--",                  // RETURN..IFNOT
      "U--", "U--", "U--", "U--", "U--", "U--", "U--", "U--", "U--",           // CALL0..CALL8
      "FU-", "---", "FFF", "FFF", "FFF", "FFF"};                               // STATE..BITOR

  // Reports an operand (k-th in the text) whose type the opcode does not take.
  void CheckType(const statement_src &s, int k, int type) {
    // Numbered words and the return and parameter slots arrive as -1 and fit any opcode.
    if (type < 0) return;
    // The position of a letter is its type code, which lets strchr turn a signature letter back
    // into a type for the message.
    static const char letters[PT_COUNT + 1] = "-SFVEDUP";
    shape sh = OpShape(s.op);
    // Opcodes that list only a and c have their second operand in slot 2. For the signature "V-F"
    // that operand is checked against F and not against the unused middle slot.
    int slot = sh == S_AC && k == 1 ? 2 : k;
    char want = signatures[s.op][slot];
    if (want == '*' || want == letters[type]) return;
    const char *at = strchr(letters, want);
    if (!at) return;
    const std::vector<token> &o = s.operands[k];
    Error("'" + (o.size() == 1 ? o[0].text : std::string("@") + o.back().text) + "' has type " +
          type_names[type] + "; " + progs_opcode_names[s.op] + " takes " +
          type_names[at - letters] + " there");
  }

  void ResolveStatements() {
    // Statements follow the dummy at index 0 in source order, so a pending
    // statement's index is its position plus one.
    label_base_ = 1;
    // Each pending statement must yield exactly one entry, even when an operand fails, or the
    // fixed distance between position and index that Label relies on would break.
    for (size_t i = 0; i < pending_.size(); i++) {
      const statement_src &s = pending_[i];
      file_ = s.file;
      line_ = s.line;
      function_src &f = funcs_[s.function];
      int index = (int)statements_.size();
      // The first statement met for a function is its entry point. EndFunction leaves no body
      // empty, so a closed function gets one here.
      if (f.first_statement < 0) f.first_statement = index;
      int w[3] = {0, 0, 0};
      auto op = [&](int k) {
        int type;
        int word = Operand(s, s.operands[k], &type);
        // Raw opcodes are left out because CheckType indexes tables that hold just the known
        // opcodes.
        if (!s.raw) CheckType(s, k, type);
        return word;
      };
      shape sh = s.raw ? S_ABC : OpShape(s.op);
      size_t n = s.operands.size();
      switch (sh) {
        case S_ABC:
          for (size_t k = 0; k < n; k++) w[k] = op(k);
          break;
        case S_AB: w[0] = op(0), w[1] = op(1); break;
        case S_AC: w[0] = op(0), w[2] = op(1); break;
        case S_A: w[0] = op(0); break;
        case S_A_OPT:
          if (n) w[0] = op(0);
          break;
        case S_A_LABEL: w[0] = op(0), w[1] = Label(s, s.operands[1], index); break;
        case S_LABEL: w[0] = Label(s, s.operands[0], index); break;
      }
      progsstatement st;
      st.op = (uint16_t)s.op;
      // The casts keep the low 16 bits, so one field serves both uses. A jump of -3 stays -3, and
      // word 40000 is held as -25536 until Write casts it back to 40000.
      st.a = (int16_t)(uint16_t)w[0];
      st.b = (int16_t)(uint16_t)w[1];
      st.c = (int16_t)(uint16_t)w[2];
      statements_.push_back(st);
    }
  }

  // Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
  static void Put32(std::vector<uint8_t> *o, uint32_t v) {
    for (int k = 0; k < 4; k++) o->push_back((uint8_t)(v >> (8 * k)));
  }
  static void Put16(std::vector<uint8_t> *o, uint16_t v) {
    o->push_back((uint8_t)v);
    o->push_back((uint8_t)(v >> 8));
  }
  static void Set32(std::vector<uint8_t> *o, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) (*o)[at + k] = (uint8_t)(v >> (8 * k));
  }

  // Layout: header, statements, global definitions, field definitions,
  // functions, globals, strings (every section but the last a multiple of
  // four bytes, so each stays aligned when the file is used in place).
  void Write(std::vector<uint8_t> *out) {
    std::vector<uint8_t> &o = *out;
    // Reserves the header as zeros. Its fields are collected in h and patched in at the end,
    // because section offsets and counts are known only once the sections are written.
    o.assign(sizeof(progsheader), 0);
    int32_t h[15] = {};
    h[0] = PROG_VERSION;
    h[1] = PROGHEADER_CRC;
    h[2] = (int32_t)o.size();
    h[3] = (int32_t)statements_.size();
    for (auto &s : statements_) {
      Put16(&o, s.op);
      Put16(&o, (uint16_t)s.a);
      Put16(&o, (uint16_t)s.b);
      Put16(&o, (uint16_t)s.c);
    }
    auto defs = [&](const std::vector<def> &d, int32_t *ofs, int32_t *num) {
      *ofs = (int32_t)o.size();
      *num = (int32_t)d.size();
      for (auto &e : d) {
        Put16(&o, e.type);
        Put16(&o, e.ofs);
        Put32(&o, (uint32_t)e.name);
      }
    };
    defs(globaldefs_, &h[4], &h[5]);
    defs(fielddefs_, &h[6], &h[7]);
    h[8] = (int32_t)o.size();
    h[9] = (int32_t)funcs_.size();
    for (auto &f : funcs_) {
      bool null_fn = f.number == 0;
      // The sign tells the two kinds apart: builtin 7 is written as -7, a function with a body as
      // its first statement index.
      Put32(&o, (uint32_t)(f.builtin ? -f.builtin : f.first_statement));
      Put32(&o, (uint32_t)f.parm_start);
      Put32(&o, (uint32_t)f.words);
      Put32(&o, 0);
      Put32(&o, (uint32_t)(null_fn ? 0 : String(f.name)));
      // String may append to strings_ here, which is one reason why the string section has to be
      // written after the functions.
      Put32(&o, (uint32_t)(null_fn ? 0 : String(f.file)));
      Put32(&o, (uint32_t)f.params.size());
      // One byte per parameter slot, with zeros after the last, so the record has the same length
      // for any parameter count.
      for (int k = 0; k < PROGS_MAX_PARMS; k++)
        o.push_back(k < (int)f.params.size() ? (uint8_t)progs_type_size[f.params[k].type] : 0);
    }
    h[12] = (int32_t)o.size();
    h[13] = (int32_t)globals_.size();
    for (uint32_t g : globals_) Put32(&o, g);
    // Offset and size are taken only now, after the last String call, so that the names added
    // above are counted.
    h[10] = (int32_t)o.size();
    h[11] = (int32_t)strings_.size();
    o.insert(o.end(), strings_.begin(), strings_.end());
    // The occupancy table ends at the highest claimed word, so a vector at field word 105 makes
    // the count at least 108, and the fixed fields are counted even if none was declared.
    h[14] = (int32_t)std::max(fields_space_.used.size(), (size_t)PROGS_FIXED_FIELD_WORDS);
    for (int k = 0; k < 15; k++) Set32(&o, 4 * k, (uint32_t)h[k]);
  }
};

}  // namespace

// Uses a new assembler for each call, so nothing carries over between programs. The prelude goes
// first, which lets the sources use "set" on its globals. On failure the result is false, errors
// holds the messages and out is left untouched.
bool PA_Assemble(const std::vector<pa_source> &sources, const pa_options &options,
                 std::vector<uint8_t> *out, std::vector<std::string> *errors) {
  errors->clear();
  assembler a;
  a.errors = errors;
  if (options.with_prelude) a.Source({"prelude.pasm", PA_PreludeText});
  for (auto &s : sources) a.Source(s);
  return a.Finish(out);
}
