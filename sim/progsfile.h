// On-disk layout of progs.dat, the bytecode game program.
//
// All integers in the file are little-endian; every offset in the header is
// a byte offset from the start of the file.  The header CRC word names the
// layout of the fixed globals (progsglobals) and fixed entity fields
// (edictfields) that the engine addresses by word position.
//
// Shared by the engine's loader and the program assembler (tools/progasm).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t PROG_VERSION = 6;
constexpr int32_t PROGHEADER_CRC = 5927;

// Word positions used by the calling convention: the return value (3 words)
// and eight parameter slots of 3 words each (parameter i at 4 + 3 i).
constexpr int OFS_RETURN = 1;
constexpr int OFS_PARM0 = 4;
constexpr int PROGS_MAX_PARMS = 8;
constexpr int OFS_PARM(int i) { return OFS_PARM0 + 3 * i; }

// Words 0..91 of the globals and 0..100 of the fields have fixed meanings;
// a program's own globals and fields come after them.
constexpr int PROGS_FIXED_GLOBAL_WORDS = 92;
constexpr int PROGS_FIXED_FIELD_WORDS = 101;

// Bit 15 of a definition's type marks a global that savegames store.
constexpr uint16_t DEF_SAVEGLOBAL = 0x8000;

enum progs_type : uint16_t {
  PT_VOID = 0,
  PT_STRING = 1,
  PT_FLOAT = 2,
  PT_VECTOR = 3,
  PT_ENTITY = 4,
  PT_FIELD = 5,
  PT_FUNCTION = 6,
  PT_POINTER = 7,
  PT_COUNT = 8
};

// Words taken by a value of each type.
constexpr int progs_type_size[PT_COUNT] = {1, 1, 1, 3, 1, 1, 1, 1};

struct progsheader {
  int32_t version;
  int32_t crc;
  int32_t ofs_statements, num_statements;
  int32_t ofs_globaldefs, num_globaldefs;
  int32_t ofs_fielddefs, num_fielddefs;
  int32_t ofs_functions, num_functions;
  int32_t ofs_strings, num_strings;  // size of the string block in bytes
  int32_t ofs_globals, num_globals;  // count of 32-bit words
  int32_t entity_fields;             // field words in each edict
};
static_assert(sizeof(progsheader) == 60);

// Operands are word indexes into the globals, except the branch distances of
// IF, IFNOT (b) and GOTO (a), which are signed statement counts relative to
// the branching statement.  The assembler writes word indexes of 32768 and
// above as their 16-bit patterns, so they are read as unsigned.
struct progsstatement {
  uint16_t op;
  int16_t a, b, c;
};
static_assert(sizeof(progsstatement) == 8);

// A global or field definition.
struct progsdef {
  uint16_t type;  // progs_type, plus DEF_SAVEGLOBAL on globals
  uint16_t ofs;   // word offset into the globals or the edict's fields
  int32_t name;   // string offset
};
static_assert(sizeof(progsdef) == 8);

struct progsfunction {
  int32_t first_statement;  // >= 0 bytecode; -n calls builtin n
  int32_t parm_start;       // first globals word of the parameters and locals
  int32_t locals;           // words of parameters and locals
  int32_t profile;          // run-time counter, 0 in the file
  int32_t name;             // string offset
  int32_t file;             // string offset of the source file name
  int32_t num_parms;
  uint8_t parm_size[PROGS_MAX_PARMS];  // words per parameter
};
static_assert(sizeof(progsfunction) == 36);

enum progs_opcode : uint16_t {
  OP_DONE,
  OP_MUL_F,
  OP_MUL_V,
  OP_MUL_FV,
  OP_MUL_VF,
  OP_DIV,
  OP_ADD_F,
  OP_ADD_V,
  OP_SUB_F,
  OP_SUB_V,
  OP_EQ_F,
  OP_EQ_V,
  OP_EQ_S,
  OP_EQ_E,
  OP_EQ_FNC,
  OP_NE_F,
  OP_NE_V,
  OP_NE_S,
  OP_NE_E,
  OP_NE_FNC,
  OP_LE,
  OP_GE,
  OP_LT,
  OP_GT,
  OP_INDIRECT_F,
  OP_INDIRECT_V,
  OP_INDIRECT_S,
  OP_INDIRECT_ENT,
  OP_INDIRECT_FLD,
  OP_INDIRECT_FNC,
  OP_ADDRESS,
  OP_STORE_F,
  OP_STORE_V,
  OP_STORE_S,
  OP_STORE_ENT,
  OP_STORE_FLD,
  OP_STORE_FNC,
  OP_STOREP_F,
  OP_STOREP_V,
  OP_STOREP_S,
  OP_STOREP_ENT,
  OP_STOREP_FLD,
  OP_STOREP_FNC,
  OP_RETURN,
  OP_NOT_F,
  OP_NOT_V,
  OP_NOT_S,
  OP_NOT_ENT,
  OP_NOT_FNC,
  OP_IF,
  OP_IFNOT,
  OP_CALL0,
  OP_CALL1,
  OP_CALL2,
  OP_CALL3,
  OP_CALL4,
  OP_CALL5,
  OP_CALL6,
  OP_CALL7,
  OP_CALL8,
  OP_STATE,
  OP_GOTO,
  OP_AND,
  OP_OR,
  OP_BITAND,
  OP_BITOR,
  OP_COUNT
};
static_assert(OP_BITOR == 65);

// Opcode names as the statement trace prints them (and the assembler reads).
constexpr const char *progs_opcode_names[OP_COUNT] = {
    "DONE",       "MUL_F",      "MUL_V",       "MUL_FV",      "MUL_VF",     "DIV",
    "ADD_F",      "ADD_V",      "SUB_F",       "SUB_V",       "EQ_F",       "EQ_V",
    "EQ_S",       "EQ_E",       "EQ_FNC",      "NE_F",        "NE_V",       "NE_S",
    "NE_E",       "NE_FNC",     "LE",          "GE",          "LT",         "GT",
    "INDIRECT_F", "INDIRECT_V", "INDIRECT_S",  "INDIRECT_ENT", "INDIRECT_FLD", "INDIRECT_FNC",
    "ADDRESS",    "STORE_F",    "STORE_V",     "STORE_S",     "STORE_ENT",  "STORE_FLD",
    "STORE_FNC",  "STOREP_F",   "STOREP_V",    "STOREP_S",    "STOREP_ENT", "STOREP_FLD",
    "STOREP_FNC", "RETURN",     "NOT_F",       "NOT_V",       "NOT_S",      "NOT_ENT",
    "NOT_FNC",    "IF",         "IFNOT",       "CALL0",       "CALL1",      "CALL2",
    "CALL3",      "CALL4",      "CALL5",       "CALL6",       "CALL7",      "CALL8",
    "STATE",      "GOTO",       "AND",         "OR",          "BITAND",     "BITOR"};

// The fixed globals, words 0..91 of the globals block.  String, entity and
// function values are 32-bit offsets or numbers.
struct progsglobals {
  int32_t unused_0;
  float return_value[3];
  float parms[PROGS_MAX_PARMS][3];
  int32_t self;
  int32_t other;
  int32_t unused_30;
  float time;
  float frame_time;
  float force_retouch;
  int32_t map_name;
  float deathmatch;
  float coop;
  int32_t unused_37;
  float server_flags;
  float total_secrets;
  float total_monsters;
  float found_secrets;
  float killed_monsters;
  float spawn_parm[16];
  float vec_forward[3];
  float vec_up[3];
  float vec_right[3];
  float trace_all_solid;
  float trace_start_solid;
  float trace_fraction;
  float trace_end_pos[3];
  float trace_plane_normal[3];
  float trace_plane_dist;
  int32_t trace_ent;
  float trace_in_open;
  float trace_in_water;
  int32_t msg_entity;
  int32_t unused_82;
  int32_t start_frame_fn;
  int32_t player_pre_think_fn;
  int32_t player_post_think_fn;
  int32_t client_kill_fn;
  int32_t client_connect_fn;
  int32_t put_client_in_server_fn;
  int32_t client_disconnect_fn;
  int32_t set_new_parms_fn;
  int32_t set_change_parms_fn;
};
static_assert(sizeof(progsglobals) == PROGS_FIXED_GLOBAL_WORDS * 4);
static_assert(offsetof(progsglobals, self) == 28 * 4);
static_assert(offsetof(progsglobals, spawn_parm) == 43 * 4);
static_assert(offsetof(progsglobals, msg_entity) == 81 * 4);

// The fixed entity fields, words 0..100 of each edict's field area.
struct edictfields {
  float model_index;
  float abs_min[3];
  float abs_max[3];
  float local_time;
  float move_type;
  float solid_type;
  float origin[3];
  float old_origin[3];
  float velocity[3];
  float angles[3];
  float angular_velocity[3];
  float punch_angle[3];
  int32_t class_name;
  int32_t model_name;
  float frame;
  float skin;
  float effects;
  float mins[3];
  float maxs[3];
  float size[3];
  int32_t touch_fn;
  int32_t unused_43;
  int32_t think_fn;
  int32_t blocked_fn;
  float next_think;
  int32_t ground_entity;
  float health;
  float frags;
  float weapon;
  int32_t weapon_model;
  float weapon_frame;
  float current_ammo;
  float ammo_1;
  float ammo_2;
  float ammo_3;
  float ammo_4;
  float items;
  float take_damage;
  int32_t chain;
  int32_t unused_61;
  float view_offset[3];
  float button_attack;
  int32_t unused_66;
  float button_jump;
  float impulse;
  float fix_angle;
  float view_angle[3];
  float ideal_pitch;
  int32_t net_name;
  int32_t enemy;
  float flags;
  float colormap;
  float team;
  int32_t unused_79;
  float teleport_time;
  float armor_type;  // a gap word of the layout; the "give" cheat's armour type
  float armor_value;
  float water_level;
  float water_type;
  float ideal_yaw;
  float yaw_speed;
  int32_t unused_87;
  int32_t goal_entity;
  float spawn_flags;
  int32_t unused_90;
  int32_t unused_91;
  float damage_taken;
  float damage_saved;
  int32_t damage_from;
  int32_t owner;
  float move_dir[3];
  int32_t message;
  float sounds;
};
static_assert(sizeof(edictfields) == PROGS_FIXED_FIELD_WORDS * 4);
static_assert(offsetof(edictfields, class_name) == 28 * 4);
static_assert(offsetof(edictfields, touch_fn) == 42 * 4);
static_assert(offsetof(edictfields, view_offset) == 62 * 4);
static_assert(offsetof(edictfields, armor_value) == 82 * 4);
static_assert(offsetof(edictfields, goal_entity) == 88 * 4);
static_assert(offsetof(edictfields, sounds) == 100 * 4);
