// Reader of the block-world description.
//
//   cell 64 [16]                     cell width and depth [and height] in units
//                                    (multiples of 16 from 16 to 256)
//   material # solid wall1           cell character, kind, texture
//   material 1 model 1 door1         kinds: empty solid water slime lava sky, model N
//   texture wall1 bricks 3 5         name, pattern, two palette ramps [, width height]
//   layer [n]                        rows of cells, first row north (largest y),
//   #####                            one character per cell along x; layers go
//   #...#                            upward from z = 0; n repeats the layer
//   end
//   entity info_player_start         point entity with its keys
//     origin "96 96 40"
//   end
//   light 96 96 120 300 [1]          a light entity: origin, intensity [and light
//                                    style 0..63, 0 when left out]
//
// "//" starts a comment except inside layer rows.  Short rows and layers are
// filled with solid cells; everything outside the grid is solid.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "tools/mapc/mapc.h"

namespace mapc {

// Searches in written order, so the first of several equal keys wins. The pointer refers into keys
// and is good only until that vector changes.
const std::string* entity::find(const std::string& key) const {
  for (const auto& kv : keys)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

char map_description::at(int x, int y, int z) const {
  if (x < 0 || y < 0 || z < 0 || x >= size[0] || y >= size[1] || z >= size[2]) return '#';
  return cells[(static_cast<size_t>(z) * size[1] + y) * size[0] + x];
}

namespace {

struct line_reader {
  std::vector<std::string> lines;
  size_t next = 0;
  std::string source;

  [[noreturn]] void fail(const std::string& what) const {
    // Readers advance next as they take a line, so the zero-based next is already the one-based
    // number of the line just read.
    throw error(source + ":" + std::to_string(next) + ": " + what);
  }
};

std::string strip_comment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    // Slashes between quotes belong to the value, so a key line with "a//b" stays whole.
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line.compare(i, 2, "//") == 0) return line.substr(0, i);
  }
  return line;
}

// Splits into words; a double-quoted word may hold spaces.
std::vector<std::string> split(const line_reader& in, const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      i++;
      continue;
    }
    std::string w;
    if (line[i] == '"') {
      // There are no escapes: the next quote ends the word, and "" gives an empty word. A quote in
      // the middle of an unquoted word is kept as an ordinary character.
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) in.fail("unterminated quote");
      w = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    words.push_back(w);
  }
  return words;
}

int to_int(const line_reader& in, const std::string& w) {
  try {
    size_t used = 0;
    int v = std::stoi(w, &used);
    // stoi stops at the first character it cannot use, so 12x yields 12 with used at 2 of 3 and is
    // refused. Words without digits and values out of range throw, and reach the same error below.
    if (used == w.size()) return v;
  } catch (const std::exception&) {
  }
  in.fail("not a number: " + w);
}

void check_name(const line_reader& in, const std::string& name) {
  // Texture names fill a 16-byte field; keep room for the terminator.
  if (name.empty() || name.size() > 15) in.fail("texture name must have 1 to 15 characters: " + name);
}

const std::map<std::string, int32_t> kinds = {
    {"empty", CONTENTS_EMPTY}, {"solid", CONTENTS_SOLID}, {"water", CONTENTS_WATER},
    {"slime", CONTENTS_SLIME}, {"lava", CONTENTS_LAVA},   {"sky", CONTENTS_SKY}};

const char* const patterns[] = {"solid", "checker", "bricks", "stripes", "noise", "liquid", "sky"};

}  // namespace

// Works in two passes. The first reads all directives and keeps the layer rows as text; the second
// sizes the grid and fills it. The grid size is known only after the last layer, and the delay
// also lets a material be declared after the layers that use it.
map_description parse_map(const std::string& text, const std::string& source) {
  line_reader in;
  in.source = source;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) {
    // getline leaves the carriage return of CRLF files in place, and the input is read as binary.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    in.lines.push_back(l);
  }

  map_description d;
  // These characters work without a material line; a later line for the same character replaces
  // the entry.
  d.materials['.'] = {CONTENTS_EMPTY, 0, ""};
  d.materials['#'] = {CONTENTS_SOLID, 0, "wall"};
  d.materials['~'] = {CONTENTS_WATER, 0, "*water"};
  d.materials['%'] = {CONTENTS_SLIME, 0, "*slime"};
  d.materials['!'] = {CONTENTS_LAVA, 0, "*lava"};
  d.materials['^'] = {CONTENTS_SKY, 0, "sky"};

  std::vector<std::vector<std::string>> layers;
  bool have_world = false;
  while (in.next < in.lines.size()) {
    // next moves on before the line is parsed, which fail relies on for its line number.
    auto w = split(in, strip_comment(in.lines[in.next++]));
    if (w.empty()) continue;
    const std::string& cmd = w[0];
    if (cmd == "cell") {
      if (w.size() != 2 && w.size() != 3) in.fail("usage: cell <width> [<height>]");
      // Without a height the cells are cubes, so the width is checked and stored for z as well.
      int xy = to_int(in, w[1]), z = w.size() == 3 ? to_int(in, w[2]) : xy;
      for (int v : {xy, z})
        if (v < 16 || v > 256 || v % 16) in.fail("cell sizes are multiples of 16 from 16 to 256");
      d.cell[0] = d.cell[1] = xy;
      d.cell[2] = z;
    } else if (cmd == "material") {
      if (w.size() < 3 || w[1].size() != 1) in.fail("usage: material <char> <kind> [<n>] <texture>");
      material m;
      // tex is the index of the texture word: 3 after a plain kind, 4 after model and its number.
      size_t tex = 3;
      if (w[2] == "model") {
        if (w.size() != 5) in.fail("usage: material <char> model <n> <texture>");
        // contents keeps its default, so the cells of a submodel are solid.
        m.submodel = to_int(in, w[3]);
        if (m.submodel < 1) in.fail("submodel numbers start at 1");
        tex = 4;
      } else {
        auto k = kinds.find(w[2]);
        if (k == kinds.end()) in.fail("unknown kind " + w[2]);
        m.contents = k->second;
        // Empty cells need no texture; an index past the end skips the texture branch, and the
        // contents test skips the error.
        if (m.contents == CONTENTS_EMPTY) tex = w.size();
      }
      if (tex < w.size()) {
        if (tex + 1 != w.size()) in.fail("too many words");
        m.texture = w[tex];
        check_name(in, m.texture);
      } else if (m.contents != CONTENTS_EMPTY) {
        in.fail("material needs a texture");
      }
      d.materials[w[1][0]] = m;
    } else if (cmd == "texture") {
      if (w.size() != 5 && w.size() != 7) in.fail("usage: texture <name> <pattern> <ramp> <ramp> [<width> <height>]");
      // Starts from the default look, so that with five words the size still comes from the name:
      // 256 by 128 for names beginning with sky, otherwise 64 by 64.
      texture_def t = default_texture(w[1]);
      check_name(in, w[1]);
      if (std::find(std::begin(patterns), std::end(patterns), w[2]) == std::end(patterns))
        in.fail("unknown pattern " + w[2]);
      t.pattern = w[2];
      for (int i = 0; i < 2; i++) {
        t.ramp[i] = to_int(in, w[3 + i]);
        if (t.ramp[i] < 0 || t.ramp[i] > 15) in.fail("ramps are 0 to 15");
      }
      if (w.size() == 7) {
        t.width = to_int(in, w[5]);
        t.height = to_int(in, w[6]);
        // Four mip levels halve the size three times, so a side of 16 still shrinks evenly through
        // 8 and 4 to 2.
        if (t.width < 16 || t.height < 16 || t.width % 16 || t.height % 16 || t.width > 1024 || t.height > 1024)
          in.fail("texture sizes are multiples of 16 from 16 to 1024");
      }
      d.textures.push_back(t);
    } else if (cmd == "layer") {
      if (w.size() > 2) in.fail("usage: layer [<count>]");
      int repeat = w.size() == 2 ? to_int(in, w[1]) : 1;
      if (repeat < 1 || repeat > 1024) in.fail("layer counts are 1 to 1024");
      std::vector<std::string> rows;
      for (;;) {
        if (in.next >= in.lines.size()) in.fail("layer without end");
        // Rows are taken raw, without strip_comment or split, because any character may stand for
        // a cell.
        std::string row = in.lines[in.next++];
        while (!row.empty() && std::isspace(static_cast<unsigned char>(row.back()))) row.pop_back();
        size_t lead = row.find_first_not_of(" \t");
        // The end word may be indented, unlike a row, and therefore a row made of just these three
        // cells cannot be written.
        if (lead != std::string::npos && row.substr(lead) == "end") break;
        // Trailing blanks are gone by now, so this refuses indented rows, whose cells would
        // otherwise shift along x.
        if (row.find_first_of(" \t") != std::string::npos) in.fail("layer rows hold no spaces");
        // A blank line is a row too and becomes a row of solid cells.
        rows.push_back(row);
      }
      // Each repetition is a layer of its own and adds one to the height of the grid.
      for (int i = 0; i < repeat; i++) layers.push_back(rows);
    } else if (cmd == "entity") {
      if (w.size() != 2) in.fail("usage: entity <classname>");
      entity e;
      e.keys.push_back({"classname", w[1]});
      for (;;) {
        if (in.next >= in.lines.size()) in.fail("entity without end");
        auto kv = split(in, strip_comment(in.lines[in.next++]));
        if (kv.empty()) continue;
        if (kv.size() == 1 && kv[0] == "end") break;
        if (kv.size() != 2) in.fail("entity lines are: <key> <value>");
        if (kv[0] == "classname") in.fail("the classname is given after entity");
        // split can pass on a quote from inside an unquoted word such as a"b, so it has to be
        // caught here.
        if ((kv[0] + kv[1]).find('"') != std::string::npos) in.fail("keys and values hold no quotes");
        e.keys.push_back({kv[0], kv[1]});
      }
      if (w[1] == "worldspawn") {
        if (have_world) in.fail("second worldspawn");
        have_world = true;
        // The world goes to the front wherever it was written, while the other entities keep their
        // order.
        d.entities.insert(d.entities.begin(), e);
      } else {
        d.entities.push_back(e);
      }
    } else if (cmd == "light") {
      if (w.size() < 4 || w.size() > 6) in.fail("usage: light <x> <y> <z> [<intensity> [<style>]]");
      entity e;
      e.keys.push_back({"classname", "light"});
      // Going through to_int refuses fractions and brings the numbers into one form, so +8 is
      // stored as 8.
      e.keys.push_back({"origin", std::to_string(to_int(in, w[1])) + " " + std::to_string(to_int(in, w[2])) + " " +
                                      std::to_string(to_int(in, w[3]))});
      if (w.size() >= 5) e.keys.push_back({"light", std::to_string(to_int(in, w[4]))});
      if (w.size() == 6) {
        int style = to_int(in, w[5]);
        if (style < 0 || style > 63) in.fail("light styles are 0 to 63");
        e.keys.push_back({"style", std::to_string(style)});
      }
      d.entities.push_back(e);
    } else {
      in.fail("unknown directive " + cmd);
    }
  }
  // A description without a worldspawn still gets one, so the first entity is the world in either
  // case.
  if (!have_world) d.entities.insert(d.entities.begin(), entity{{{"classname", "worldspawn"}}});
  if (layers.empty()) throw error(source + ": no layers");

  d.size[2] = static_cast<int>(layers.size());
  for (const auto& l : layers) {
    // The longest layer sets the depth and the longest row of any layer the width.
    d.size[1] = std::max(d.size[1], static_cast<int>(l.size()));
    for (const auto& r : l) d.size[0] = std::max(d.size[0], static_cast<int>(r.size()));
  }
  if (d.size[0] == 0 || d.size[1] == 0) throw error(source + ": empty layers");
  // Two cells more than the grid holds are counted on each axis. With cells of 64 units, 254 cells
  // just fit, as 256 * 64 is 16384. The product is taken in 64 bits so that it cannot overflow.
  for (int a = 0; a < 3; a++)
    if (static_cast<int64_t>(d.size[a] + 2) * d.cell[a] > 16384) throw error(source + ": the grid is larger than 16384 units");
  // Starting from solid means that cells missing from short rows and layers need no handling
  // below.
  d.cells.assign(static_cast<size_t>(d.size[0]) * d.size[1] * d.size[2], '#');
  for (int z = 0; z < d.size[2]; z++)
    for (int r = 0; r < static_cast<int>(layers[z].size()); r++)
      for (int x = 0; x < static_cast<int>(layers[z][r].size()); x++) {
        char c = layers[z][r][x];
        if (!d.materials.count(c)) throw error(source + ": layer " + std::to_string(z) + " uses undefined cell '" + c + "'");
        // The first row is the northernmost: in a grid 5 deep, row 0 goes to y 4. A layer of only
        // 3 rows fills y 4 to 2 and leaves y 1 and 0 solid.
        int y = d.size[1] - 1 - r;
        d.cells[(static_cast<size_t>(z) * d.size[1] + y) * d.size[0] + x] = c;
      }

  // Comes last because it needs the finished cells and the full set of materials.
  for (const auto& e : d.entities) {
    const std::string* model = e.find("model");
    if (!model || model->empty() || (*model)[0] != '*') continue;
    int n = std::atoi(model->c_str() + 1);
    bool found = false;
    // Several characters may belong to one submodel, and it is enough that one of them occurs in
    // the grid.
    for (const auto& m : d.materials)
      if (m.second.submodel == n)
        found = found || std::find(d.cells.begin(), d.cells.end(), m.first) != d.cells.end();
    if (!found) throw error(source + ": entity uses " + *model + " but no cell belongs to it");
  }
  return d;
}

}  // namespace mapc
