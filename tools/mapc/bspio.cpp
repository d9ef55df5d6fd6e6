// Writing and reading the four version forms of a map file, and the point
// queries the compiler's tests and tools ask of compiled data.
//
// Files are laid out byte for byte as little-endian records; the tools run
// on little-endian hosts and copy records whole.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/mapc/mapc.h"

namespace mapc {

// The inverse of the switch in read_bsp: a form added here has to be added there too, or its files
// could not be read back.
int32_t form_version(bsp_form form) {
  switch (form) {
    case bsp_form::v29: return BSP_VERSION;
    case bsp_form::v28: return BSP_VERSION_HALFLIGHT;
    case bsp_form::f2psb: return BSP_VERSION_2PSB;
    case bsp_form::bsp2: return BSP_VERSION_BSP2;
  }
  return BSP_VERSION;
}

namespace {

// These two forms share the 32-bit records for faces, clip nodes, mark surfaces and edges. Their
// nodes and leaves differ, as f2psb keeps 16-bit bounds, so those lumps test the form itself.
bool wide(bsp_form f) { return f == bsp_form::f2psb || f == bsp_form::bsp2; }

// Copies the records' memory as it lies, so T must be a plain struct whose layout, padding
// included, is the file's.
template <typename T>
void append(std::vector<uint8_t>& out, const std::vector<T>& records) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(records.data());
  out.insert(out.end(), p, p + records.size() * sizeof(T));
}

// Rounds to the nearest whole number, halves upward: 2.5 gives 3 and -2.5 gives -2. The range is
// tested after rounding, so 32767.4 still fits and 32767.5 throws.
int16_t bound16(float v) {
  float r = std::floor(v + 0.5f);
  if (r < -32768 || r > 32767) throw error("bounds do not fit 16 bits");
  return static_cast<int16_t>(r);
}

uint16_t index16(int64_t v, const char* what) {
  if (v < 0 || v > 65535) throw error(std::string(what) + " index does not fit 16 bits");
  return static_cast<uint16_t>(v);
}

// For the signed fields of a face record, which have half the room: plane 32768 throws here,
// though index16 would take it.
int16_t sindex16(int64_t v, const char* what) {
  if (v < -32768 || v > 32767) throw error(std::string(what) + " does not fit 16 bits");
  return static_cast<int16_t>(v);
}

// bsp_data holds its records in the widest form, so bsp2 copies them and the smaller forms narrow
// them one by one. An index or bound that does not fit throws instead of being cut. The result
// carries no padding; write_bsp adds it.
std::vector<uint8_t> lump_bytes(const bsp_data& b, int lump, bsp_form form) {
  std::vector<uint8_t> out;
  switch (lump) {
    case LUMP_ENTITIES: out.assign(b.entities.begin(), b.entities.end()); break;
    case LUMP_PLANES: append(out, b.planes); break;
    case LUMP_TEXTURES: out = b.textures; break;
    case LUMP_VERTEXES: append(out, b.vertexes); break;
    case LUMP_VISIBILITY: out = b.visibility; break;
    case LUMP_TEXMAPPINGS: append(out, b.texmappings); break;
    case LUMP_LIGHTING: out = b.lighting; break;
    case LUMP_SURFEDGES: append(out, b.surfedges); break;
    case LUMP_SUBMODELS: append(out, b.submodels); break;
    case LUMP_NODES:
      if (form == bsp_form::bsp2) {
        append(out, b.nodes);
      } else if (form == bsp_form::f2psb) {
        std::vector<bspfile_node2psb> v;
        for (const auto& n : b.nodes) {
          bspfile_node2psb r{n.planenum, {n.children[0], n.children[1]}, {}, {}, n.firstface, n.numfaces};
          for (int i = 0; i < 3; i++) r.mins[i] = bound16(n.mins[i]), r.maxs[i] = bound16(n.maxs[i]);
          v.push_back(r);
        }
        append(out, v);
      } else {
        std::vector<bspfile_node16> v;
        for (const auto& n : b.nodes) {
          bspfile_node16 r{};
          r.planenum = n.planenum;
          for (int i = 0; i < 2; i++) {
            // Nodes and leaves share one unsigned range: nodes count up from 0, leaves count down
            // from 65535. With 1000 leaves the leaf codes are 64536 to 65535, so a node child of
            // 64536 throws, as it would be taken for a leaf. Child -3 means leaf 2 and is stored
            // as 65533.
            int32_t c = n.children[i];
            if (c >= 0 && c >= 65535 - static_cast<int64_t>(b.leaves.size()) + 1)
              throw error("too many nodes for 16-bit children");
            r.children[i] = c >= 0 ? index16(c, "node") : index16(65535 - (-1 - static_cast<int64_t>(c)), "leaf");
          }
          for (int i = 0; i < 3; i++) r.mins[i] = bound16(n.mins[i]), r.maxs[i] = bound16(n.maxs[i]);
          r.firstface = index16(n.firstface, "face");
          r.numfaces = index16(n.numfaces, "face");
          v.push_back(r);
        }
        append(out, v);
      }
      break;
    case LUMP_FACES:
      if (wide(form)) {
        append(out, b.faces);
      } else {
        std::vector<bspfile_face16> v;
        for (const auto& f : b.faces) {
          bspfile_face16 r{};
          r.planenum = sindex16(f.planenum, "plane");
          r.side = sindex16(f.side, "side");
          r.firstedge = f.firstedge;
          r.numedges = sindex16(f.numedges, "edge count");
          r.texinfo = sindex16(f.texinfo, "texmapping");
          std::memcpy(r.styles, f.styles, sizeof r.styles);
          r.lightofs = f.lightofs;
          v.push_back(r);
        }
        append(out, v);
      }
      break;
    case LUMP_CLIPNODES:
      if (wide(form)) {
        append(out, b.clipnodes);
      } else {
        std::vector<bspfile_clipnode16> v;
        for (const auto& c : b.clipnodes) {
          bspfile_clipnode16 r{c.planenum, {}};
          for (int i = 0; i < 2; i++) {
            // Negative children are contents, not leaves, and are stored with 65536 added: -2
            // becomes 65534. The top sixteen values, 65520 to 65535, are kept for contents -16 to
            // -1, so a clip-node child of 65520 or more throws.
            int64_t x = c.children[i];
            if (x >= 0 && x >= 65536 - 16) throw error("too many clip nodes for 16-bit children");
            r.children[i] = index16(x >= 0 ? x : x + 65536, "clip node");
          }
          v.push_back(r);
        }
        append(out, v);
      }
      break;
    case LUMP_LEAVES:
      if (form == bsp_form::bsp2) {
        append(out, b.leaves);
      } else if (form == bsp_form::f2psb) {
        std::vector<bspfile_leaf2psb> v;
        for (const auto& l : b.leaves) {
          bspfile_leaf2psb r{l.contents, l.visofs, {}, {}, l.firstmarksurface, l.nummarksurfaces, {}};
          for (int i = 0; i < 3; i++) r.mins[i] = bound16(l.mins[i]), r.maxs[i] = bound16(l.maxs[i]);
          std::memcpy(r.ambient_level, l.ambient_level, sizeof r.ambient_level);
          v.push_back(r);
        }
        append(out, v);
      } else {
        // With this cap the leaf codes in the node lump stay at 32769 or higher.
        if (b.leaves.size() > 32767) throw error("too many leaves for the 16-bit form");
        std::vector<bspfile_leaf16> v;
        for (const auto& l : b.leaves) {
          bspfile_leaf16 r{};
          r.contents = l.contents;
          r.visofs = l.visofs;
          for (int i = 0; i < 3; i++) r.mins[i] = bound16(l.mins[i]), r.maxs[i] = bound16(l.maxs[i]);
          r.firstmarksurface = index16(l.firstmarksurface, "mark surface");
          r.nummarksurfaces = index16(l.nummarksurfaces, "mark surface");
          std::memcpy(r.ambient_level, l.ambient_level, sizeof r.ambient_level);
          v.push_back(r);
        }
        append(out, v);
      }
      break;
    case LUMP_MARKSURFACES:
      if (wide(form)) {
        append(out, b.marksurfaces);
      } else {
        std::vector<uint16_t> v;
        for (uint32_t m : b.marksurfaces) v.push_back(index16(m, "face"));
        append(out, v);
      }
      break;
    case LUMP_EDGES:
      if (wide(form)) {
        append(out, b.edges);
      } else {
        // A vertex number past 65535 throws here, not where the vertex lump itself is written.
        std::vector<bspfile_edge16> v;
        for (const auto& e : b.edges) v.push_back({{index16(e.v[0], "vertex"), index16(e.v[1], "vertex")}});
        append(out, v);
      }
      break;
  }
  return out;
}

// The reverse of append. The caller must have checked that the lump lies inside the file, as
// read_bsp does before its first call. Copying with memcpy means that the lump's offset need not
// be aligned for T.
template <typename T>
std::vector<T> records(const std::vector<uint8_t>& file, const bspfile_lump& l, int lump) {
  if (l.length % sizeof(T)) throw error("lump " + std::to_string(lump) + " has a funny size");
  std::vector<T> v(l.length / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), file.data() + l.offset, l.length);
  return v;
}

}  // namespace

// Lumps go out in number order behind a blank header, which is overwritten at the end, once
// offsets and lengths are known. If lump_bytes throws, no partial file is returned.
std::vector<uint8_t> write_bsp(const bsp_data& bsp, bsp_form form) {
  bspfile_header h{};
  h.version = form_version(form);
  std::vector<uint8_t> out(sizeof h);
  for (int lump = 0; lump < BSP_LUMP_COUNT; lump++) {
    std::vector<uint8_t> bytes = lump_bytes(bsp, lump, form);
    // The length leaves out the zeros that follow, which bring the next lump to a multiple of
    // four: a 5-byte lump at offset 200 is recorded as 5, and the next one starts at 208.
    h.lumps[lump].offset = static_cast<int32_t>(out.size());
    h.lumps[lump].length = static_cast<int32_t>(bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    while (out.size() % 4) out.push_back(0);
  }
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// Widens whatever form the file has to the bsp2 records, so the queries below need one set of
// types. form_out may be null, and stays untouched when an error is thrown. Indices inside the
// records are not checked here; the queries test the ones they follow.
bsp_data read_bsp(const std::vector<uint8_t>& file, bsp_form* form_out) {
  bspfile_header h;
  if (file.size() < sizeof h) throw error("file is shorter than its header");
  std::memcpy(&h, file.data(), sizeof h);
  bsp_form form;
  switch (h.version) {
    case BSP_VERSION: form = bsp_form::v29; break;
    case BSP_VERSION_HALFLIGHT: form = bsp_form::v28; break;
    case BSP_VERSION_2PSB: form = bsp_form::f2psb; break;
    case BSP_VERSION_BSP2: form = bsp_form::bsp2; break;
    default: throw error("unknown version " + std::to_string(h.version));
  }
  // All lumps are checked before the first is used, since raw and records rely on it. The sum is
  // made in 64 bits, so a large offset and length cannot wrap round to a small number.
  for (int i = 0; i < BSP_LUMP_COUNT; i++) {
    const auto& l = h.lumps[i];
    if (l.offset < 0 || l.length < 0 || static_cast<uint64_t>(l.offset) + l.length > file.size())
      throw error("lump " + std::to_string(i) + " lies outside the file");
  }
  auto raw = [&](int lump) {
    const auto& l = h.lumps[lump];
    return std::vector<uint8_t>(file.begin() + l.offset, file.begin() + l.offset + l.length);
  };
  bsp_data b;
  auto ent = raw(LUMP_ENTITIES);
  b.entities.assign(ent.begin(), ent.end());
  b.planes = records<bspfile_plane>(file, h.lumps[LUMP_PLANES], LUMP_PLANES);
  b.textures = raw(LUMP_TEXTURES);
  b.vertexes = records<bspfile_vertex>(file, h.lumps[LUMP_VERTEXES], LUMP_VERTEXES);
  b.visibility = raw(LUMP_VISIBILITY);
  b.texmappings = records<bspfile_texmapping>(file, h.lumps[LUMP_TEXMAPPINGS], LUMP_TEXMAPPINGS);
  b.lighting = raw(LUMP_LIGHTING);
  b.surfedges = records<int32_t>(file, h.lumps[LUMP_SURFEDGES], LUMP_SURFEDGES);
  b.submodels = records<bspfile_submodel>(file, h.lumps[LUMP_SUBMODELS], LUMP_SUBMODELS);

  if (form == bsp_form::bsp2) {
    b.nodes = records<bspfile_nodebsp2>(file, h.lumps[LUMP_NODES], LUMP_NODES);
    b.leaves = records<bspfile_leafbsp2>(file, h.lumps[LUMP_LEAVES], LUMP_LEAVES);
  } else if (form == bsp_form::f2psb) {
    for (const auto& n : records<bspfile_node2psb>(file, h.lumps[LUMP_NODES], LUMP_NODES)) {
      bspfile_nodebsp2 r{n.planenum, {n.children[0], n.children[1]}, {}, {}, n.firstface, n.numfaces};
      for (int i = 0; i < 3; i++) r.mins[i] = n.mins[i], r.maxs[i] = n.maxs[i];
      b.nodes.push_back(r);
    }
    for (const auto& l : records<bspfile_leaf2psb>(file, h.lumps[LUMP_LEAVES], LUMP_LEAVES)) {
      bspfile_leafbsp2 r{l.contents, l.visofs, {}, {}, l.firstmarksurface, l.nummarksurfaces, {}};
      for (int i = 0; i < 3; i++) r.mins[i] = l.mins[i], r.maxs[i] = l.maxs[i];
      std::memcpy(r.ambient_level, l.ambient_level, sizeof r.ambient_level);
      b.leaves.push_back(r);
    }
  } else {
    auto nodes = records<bspfile_node16>(file, h.lumps[LUMP_NODES], LUMP_NODES);
    for (const auto& n : nodes) {
      bspfile_nodebsp2 r{n.planenum, {}, {}, {}, n.firstface, n.numfaces};
      // A value below the node count is a node; the rest are leaves counted down from 65535. So
      // 65533 becomes -1 - 2 = -3, which is leaf 2, undoing the step in lump_bytes.
      for (int i = 0; i < 2; i++)
        r.children[i] = n.children[i] < nodes.size() ? n.children[i] : -1 - (65535 - n.children[i]);
      for (int i = 0; i < 3; i++) r.mins[i] = n.mins[i], r.maxs[i] = n.maxs[i];
      b.nodes.push_back(r);
    }
    for (const auto& l : records<bspfile_leaf16>(file, h.lumps[LUMP_LEAVES], LUMP_LEAVES)) {
      bspfile_leafbsp2 r{l.contents, l.visofs, {}, {}, l.firstmarksurface, l.nummarksurfaces, {}};
      for (int i = 0; i < 3; i++) r.mins[i] = l.mins[i], r.maxs[i] = l.maxs[i];
      std::memcpy(r.ambient_level, l.ambient_level, sizeof r.ambient_level);
      b.leaves.push_back(r);
    }
  }
  if (wide(form)) {
    b.faces = records<bspfile_face32>(file, h.lumps[LUMP_FACES], LUMP_FACES);
    b.clipnodes = records<bspfile_clipnode32>(file, h.lumps[LUMP_CLIPNODES], LUMP_CLIPNODES);
    b.marksurfaces = records<uint32_t>(file, h.lumps[LUMP_MARKSURFACES], LUMP_MARKSURFACES);
    b.edges = records<bspfile_edge32>(file, h.lumps[LUMP_EDGES], LUMP_EDGES);
  } else {
    for (const auto& f : records<bspfile_face16>(file, h.lumps[LUMP_FACES], LUMP_FACES)) {
      bspfile_face32 r{f.planenum, f.side, f.firstedge, f.numedges, f.texinfo, {}, f.lightofs};
      std::memcpy(r.styles, f.styles, sizeof r.styles);
      b.faces.push_back(r);
    }
    auto clips = records<bspfile_clipnode16>(file, h.lumps[LUMP_CLIPNODES], LUMP_CLIPNODES);
    for (const auto& c : clips) {
      bspfile_clipnode32 r{c.planenum, {}};
      // The count separates the two meanings again: below it lies a clip node, otherwise contents,
      // so 65534 becomes -2. The test needs the full count from clips, as b.clipnodes is still
      // growing.
      for (int i = 0; i < 2; i++) r.children[i] = c.children[i] < clips.size() ? c.children[i] : c.children[i] - 65536;
      b.clipnodes.push_back(r);
    }
    for (uint16_t m : records<uint16_t>(file, h.lumps[LUMP_MARKSURFACES], LUMP_MARKSURFACES)) b.marksurfaces.push_back(m);
    for (const auto& e : records<bspfile_edge16>(file, h.lumps[LUMP_EDGES], LUMP_EDGES))
      b.edges.push_back({{e.v[0], e.v[1]}});
  }
  if (form_out) *form_out = form;
  return b;
}

namespace {

// Positive on the side the normal points to. The plane number is tested here, so the tree walks
// need not do it.
float plane_distance(const bsp_data& b, int32_t planenum, const float p[3]) {
  if (planenum < 0 || static_cast<size_t>(planenum) >= b.planes.size()) throw error("bad plane number");
  const auto& pl = b.planes[planenum];
  return pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist;
}

const bspfile_submodel& submodel_of(const bsp_data& b, int submodel) {
  if (submodel < 0 || static_cast<size_t>(submodel) >= b.submodels.size()) throw error("bad submodel");
  return b.submodels[submodel];
}

}  // namespace

// Walks down from the head node until a child is negative, which stands for leaf -1 - n: -1 is
// leaf 0. A point exactly on a plane goes to child 1.
int point_leaf(const bsp_data& b, int submodel, const float p[3]) {
  int32_t n = submodel_of(b, submodel).headnode[0];
  for (size_t steps = 0; n >= 0; steps++) {
    // A walk down a well-formed tree meets each node at most once, so more steps than nodes means
    // a loop, and this throws instead of running for ever.
    if (static_cast<size_t>(n) >= b.nodes.size() || steps > b.nodes.size()) throw error("bad node tree");
    const auto& node = b.nodes[n];
    n = node.children[plane_distance(b, node.planenum, p) > 0 ? 0 : 1];
  }
  int leaf = -1 - n;
  if (static_cast<size_t>(leaf) >= b.leaves.size()) throw error("bad leaf number");
  return leaf;
}

// Hull 0 walks the nodes and takes the contents of the leaf it reaches. The other hulls walk the
// clip nodes, where a negative child, or a negative head node, is itself the contents.
int32_t hull_contents(const bsp_data& b, int hull, int submodel, const float p[3]) {
  if (hull == 0) {
    int32_t n = submodel_of(b, submodel).headnode[0];
    for (size_t steps = 0; n >= 0; steps++) {
      if (static_cast<size_t>(n) >= b.nodes.size() || steps > b.nodes.size()) throw error("bad node tree");
      const auto& node = b.nodes[n];
      // A distance of 0 goes to child 0 here and -0.0 to child 1, so for a point on a plane this
      // can reach another leaf than point_leaf does.
      n = node.children[std::signbit(plane_distance(b, node.planenum, p)) ? 1 : 0];
    }
    int leaf = -1 - n;
    if (static_cast<size_t>(leaf) >= b.leaves.size()) throw error("bad leaf number");
    return b.leaves[leaf].contents;
  }
  if (hull < 1 || hull >= BSP_MAX_HULLS) throw error("bad hull");
  int32_t n = submodel_of(b, submodel).headnode[hull];
  for (size_t steps = 0; n >= 0; steps++) {
    if (static_cast<size_t>(n) >= b.clipnodes.size() || steps > b.clipnodes.size()) throw error("bad clip-node tree");
    const auto& c = b.clipnodes[n];
    n = c.children[std::signbit(plane_distance(b, c.planenum, p)) ? 1 : 0];
  }
  return n;
}

// Gives one bit for each of the first submodel's visleafs, rounded up to whole bytes: 10 leaves
// need 2. Leaf 0, a leaf with a negative offset and a map without visibility data get a row of
// ones, so everything counts as visible.
std::vector<uint8_t> leaf_visibility(const bsp_data& b, int leaf) {
  size_t visleafs = b.submodels.empty() ? 0 : static_cast<size_t>(b.submodels[0].visleafs);
  size_t rowlen = (visleafs + 7) / 8;
  std::vector<uint8_t> row(rowlen, 0xff);
  if (leaf < 0 || static_cast<size_t>(leaf) >= b.leaves.size()) throw error("bad leaf number");
  int32_t ofs = b.leaves[leaf].visofs;
  if (b.visibility.empty() || leaf == 0 || ofs < 0) return row;
  if (static_cast<size_t>(ofs) >= b.visibility.size()) throw error("visibility offset outside the lump");
  size_t in = static_cast<size_t>(ofs), out = 0;
  // a zero byte and a count stand for that many zero bytes; runs stop at
  // the row's end and the lump's end reads as zeros
  while (out < rowlen) {
    if (in >= b.visibility.size()) {
      std::fill(row.begin() + out, row.end(), 0);
      break;
    }
    // For a row of five bytes, 05 00 03 01 unpacks to 05 00 00 00 01.
    uint8_t c = b.visibility[in++];
    if (c) {
      row[out++] = c;
      continue;
    }
    // A zero byte at the very end of the lump has no count, so rowlen stands in for it and clears
    // the rest of the row.
    size_t run = in < b.visibility.size() ? b.visibility[in++] : rowlen;
    for (; run && out < rowlen; run--) row[out++] = 0;
  }
  return row;
}

// Projects the face's corners on both texture axes and widens the range to whole steps of 16.
// Corners are enough, as a linear function has its extremes there. The outputs are written after
// all checks have passed.
void face_extents(const bsp_data& b, int face, int mins[2], int extents[2]) {
  if (face < 0 || static_cast<size_t>(face) >= b.faces.size()) throw error("bad face number");
  const auto& f = b.faces[face];
  if (f.texinfo < 0 || static_cast<size_t>(f.texinfo) >= b.texmappings.size()) throw error("bad texmapping");
  const auto& tm = b.texmappings[f.texinfo];
  double lo[2] = {999999, 999999}, hi[2] = {-99999, -99999};
  for (int i = 0; i < f.numedges; i++) {
    size_t se = static_cast<size_t>(f.firstedge) + i;
    if (se >= b.surfedges.size()) throw error("bad surface edge");
    // The sign gives the direction: a negative number means edge -e, walked from v[1] to v[0].
    // Taking just the starting vertex is enough, as an edge's end is the start of the next. The
    // negation is in 64 bits because the lowest int32_t has no positive counterpart.
    int32_t e = b.surfedges[se];
    size_t ei = static_cast<size_t>(e >= 0 ? e : -static_cast<int64_t>(e));
    if (ei >= b.edges.size()) throw error("bad edge");
    uint32_t vi = e >= 0 ? b.edges[ei].v[0] : b.edges[ei].v[1];
    if (vi >= b.vertexes.size()) throw error("bad vertex");
    const float* v = b.vertexes[vi].point;
    for (int j = 0; j < 2; j++) {
      // The sum is made in double and then rounded to float. That rounding can decide on which
      // side of a multiple of 16 a corner falls, so a change of types here can alter the extents.
      float val = static_cast<float>(static_cast<double>(v[0]) * tm.vecs[j][0] + static_cast<double>(v[1]) * tm.vecs[j][1] +
                                     static_cast<double>(v[2]) * tm.vecs[j][2] + tm.vecs[j][3]);
      lo[j] = std::min(lo[j], static_cast<double>(val));
      hi[j] = std::max(hi[j], static_cast<double>(val));
    }
  }
  for (int j = 0; j < 2; j++) {
    // For a range from -5 to 40 the steps are -1 and 3, so mins is -16 and extents is 64. Integer
    // division would round -5 / 16 to 0 and leave the start uncovered.
    int l = static_cast<int>(std::floor(lo[j] / 16)), h = static_cast<int>(std::ceil(hi[j] / 16));
    mins[j] = l * 16;
    extents[j] = (h - l) * 16;
  }
}

}  // namespace mapc
