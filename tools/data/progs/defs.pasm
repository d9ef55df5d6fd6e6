// Definitions the whole game program shares: the builtins, the constants of
// the physics, and the globals and fields of the program's own.

// Builtins, by number.
builtin 1  view_vectors(vector angles)
builtin 2  place_entity(entity e, vector origin)
builtin 3  assign_model(entity e, string model)
builtin 4  assign_size(entity e, vector mins, vector maxs)
builtin 6  debug_break()
builtin 7  random_unit()
builtin 8  emit_sound(entity e, float channel, string sample, float volume, float attenuation)
builtin 9  unit_vector(vector v)
builtin 10 server_error(string text)
builtin 11 object_error(string text)
builtin 12 vector_length(vector v)
builtin 13 yaw_of_vector(vector v)
builtin 14 new_entity()
builtin 15 delete_entity(entity e)
builtin 16 trace_line(vector start, vector end, float kind, entity ignore)
builtin 17 visible_client()
builtin 18 find(entity start, field f, string value)
builtin 19 precache_sound(string name)
builtin 20 precache_model(string name)
builtin 21 client_command(entity client, string text)
builtin 22 entities_in_radius(vector origin, float radius)
builtin 23 broadcast_print(string text)
builtin 24 client_print(entity client, string text)
builtin 25 developer_print(string text)
builtin 26 float_text(float f)
builtin 27 vector_text(vector v)
builtin 28 dump_edicts()
builtin 29 start_trace()
builtin 30 stop_trace()
builtin 31 print_entity(entity e)
builtin 32 walk_step(float yaw, float dist)
builtin 34 drop_to_ground()
builtin 35 set_light_style(float style, string text)
builtin 36 round_nearest(float f)
builtin 37 round_down(float f)
builtin 38 round_up(float f)
builtin 40 has_ground_under(entity e)
builtin 41 contents_at(vector point)
builtin 43 absolute(float f)
builtin 44 auto_aim(entity e, float speed)
builtin 45 read_cvar(string name)
builtin 46 local_command(string text)
builtin 47 next_entity(entity e)
builtin 48 emit_particles(vector origin, vector dir, float colour, float count)
builtin 49 turn_toward_ideal_yaw()
builtin 51 angles_of_vector(vector v)
builtin 52 put_byte(float dest, float value)
builtin 53 put_char(float dest, float value)
builtin 54 put_short(float dest, float value)
builtin 55 put_long(float dest, float value)
builtin 56 put_coord(float dest, float value)
builtin 57 put_angle(float dest, float value)
builtin 58 put_string(float dest, string text)
builtin 59 put_entity(float dest, entity e)
builtin 64 toss_trace(entity e, entity ignore)
builtin 67 move_to_goal(float dist)
builtin 68 precache_file(string name)
builtin 69 make_static(entity e)
builtin 70 change_level(string map)
builtin 72 write_cvar(string name, string value)
builtin 73 client_center_print(entity client, string text)
builtin 74 static_sound(vector origin, string sample, float volume, float attenuation)
builtin 78 load_spawn_parms(entity client)

// Movement kinds (move_type).
const float MOVETYPE_STILL = 0
const float MOVETYPE_WALKER = 3
const float MOVETYPE_STEPPER = 4
const float MOVETYPE_FLYER = 5
const float MOVETYPE_THROWN = 6
const float MOVETYPE_PUSH = 7
const float MOVETYPE_GHOST = 8
const float MOVETYPE_PROJECTILE = 9

// Collision kinds (solid_type).
const float SOLID_NONE = 0
const float SOLID_TOUCHONLY = 1
const float SOLID_BOX = 2
const float SOLID_SLIDINGBOX = 3
const float SOLID_BSP = 4

// Damage kinds (take_damage).
const float DAMAGE_NO = 0
const float DAMAGE_AIM = 2

// The world edict, as an entity value.
global entity world

// Fields the map's entities set.
field float    light_lev
field float    style
field float    speed
field float    wait
field float    lip

// Door state.
field vector   pos1
field vector   pos2
field float    state
