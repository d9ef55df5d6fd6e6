// The 162 unit normals that an alias model vertex's light-normal index
// names: the vertices of a geodesic sphere (an icosahedron whose edges are
// split twice), shared by the model lighting, the particle shells and the
// model writer.
#pragma once

enum { VERTEX_NORMAL_COUNT = 162 };

// The table, built on first use; entries are rounded to 6 decimals.
const float (&VertexNormals())[VERTEX_NORMAL_COUNT][3];

// The index of the table normal nearest the direction n (any length).
int VertexNormal_Nearest(const float n[3]);
