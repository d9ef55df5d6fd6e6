// Map texts of the world tests, compiled by the tests with the project's
// map compiler: the box room, and the rooms of the harder cases (a pillar,
// a door through a wall) over textures by class.
#pragma once

#include <string>

namespace render_test {

// The layers of a 3 x 3 room (x and y 64..256, z 64..192) lit from the
// middle.
inline const char *const kBoxLayers = R"(layer
=====
=====
=====
=====
=====
end
layer 2
#####
#...#
#...#
#...#
#####
end
layer
-----
-----
-----
-----
-----
end
light 160 160 150 300
)";

// The box room: floor class 0, walls class 1, ceiling class 2.
inline const std::string kBoxRoom = std::string(R"(cell 64 64
material # solid wall
material = solid floor
material - solid ceil
texture wall solid 5 5
texture floor solid 1 1
texture ceil solid 9 9
)") + kBoxLayers;

// Textures by class: floor 0, walls 1, ceiling 2, the thing under test 3.
inline const char *const kMaterials = R"(cell 64 64
material # solid wall
material = solid floor
material - solid ceil
material P solid pillar
material % solid floor2
material D model 1 door
material ~ water water
texture wall solid 5 5
texture floor solid 1 1
texture ceil solid 9 9
texture pillar solid 13 13
texture floor2 solid 13 13
texture door solid 13 13
texture water solid 13 13
)";

inline std::string Map(const std::string &layers) { return std::string(kMaterials) + layers; }

// A 5 x 5 room (x and y 64..384, z 64..192) with a pillar in the middle
// one cell high (z 64..128).
inline const std::string kPillarRoom = Map(R"(layer
=======
=======
=======
=======
=======
=======
=======
end
layer
#######
#.....#
#.....#
#..P..#
#.....#
#.....#
#######
end
layer
#######
#.....#
#.....#
#.....#
#.....#
#.....#
#######
end
layer
-------
-------
-------
-------
-------
-------
-------
end
light 224 224 170 300
)");

// A door cell pushed half into the north wall: the half inside the room
// shows, the rest stays behind the wall.
inline const std::string kDoorRoom = Map(R"(layer
=====
=====
=====
=====
=====
end
layer 2
#####
#.D.#
#...#
#...#
#####
end
layer
-----
-----
-----
-----
-----
end
light 160 160 150 300
)");

}  // namespace render_test
