// Fixed words of the game program.
//
// The engine reads and writes these globals and entity fields by word
// position, so every program starts from this layout.  Words missing here
// are gaps of the layout; a program's own globals start at word 92 and its
// own fields at word 101.

// Return value and parameter slots of calls.
global vector   return_value             @1
global vector   parm0                    @4
global vector   parm1                    @7
global vector   parm2                    @10
global vector   parm3                    @13
global vector   parm4                    @16
global vector   parm5                    @19
global vector   parm6                    @22
global vector   parm7                    @25

// Globals the engine sets or reads.
global entity   self                     @28
global entity   other                    @29
global float    time                     @31
global float    frame_time               @32
global float    force_retouch            @33
global string   map_name                 @34
global float    deathmatch               @35
global float    coop                     @36
global float    server_flags             @38
global float    total_secrets            @39
global float    total_monsters           @40
global float    found_secrets            @41
global float    killed_monsters          @42
global float    spawn_parm1              @43
global float    spawn_parm2              @44
global float    spawn_parm3              @45
global float    spawn_parm4              @46
global float    spawn_parm5              @47
global float    spawn_parm6              @48
global float    spawn_parm7              @49
global float    spawn_parm8              @50
global float    spawn_parm9              @51
global float    spawn_parm10             @52
global float    spawn_parm11             @53
global float    spawn_parm12             @54
global float    spawn_parm13             @55
global float    spawn_parm14             @56
global float    spawn_parm15             @57
global float    spawn_parm16             @58
global vector   vec_forward              @59
global vector   vec_up                   @62
global vector   vec_right                @65
global float    trace_all_solid          @68
global float    trace_start_solid        @69
global float    trace_fraction           @70
global vector   trace_end_pos            @71
global vector   trace_plane_normal       @74
global float    trace_plane_dist         @77
global entity   trace_ent                @78
global float    trace_in_open            @79
global float    trace_in_water           @80
global entity   msg_entity               @81
global function start_frame_fn           @83
global function player_pre_think_fn      @84
global function player_post_think_fn     @85
global function client_kill_fn           @86
global function client_connect_fn        @87
global function put_client_in_server_fn  @88
global function client_disconnect_fn     @89
global function set_new_parms_fn         @90
global function set_change_parms_fn      @91

// Entity fields the engine sets or reads.  Names are the keys of entity
// text, so those that maps set (classname, model, origin, angles,
// spawnflags, message, sounds, ...) are spelled as map keys are.  The four
// ammunition counts are named without an underscore before the digit: a
// name whose next-to-last character is "_" is left out of printed and saved
// entities.
field  float    model_index              @0
field  vector   abs_min                  @1
field  vector   abs_max                  @4
field  float    local_time               @7
field  float    move_type                @8
field  float    solid_type               @9
field  vector   origin                   @10
field  vector   old_origin               @13
field  vector   velocity                 @16
field  vector   angles                   @19
field  vector   angular_velocity         @22
field  vector   punch_angle              @25
field  string   classname                @28
field  string   model                    @29
field  float    frame                    @30
field  float    skin                     @31
field  float    effects                  @32
field  vector   mins                     @33
field  vector   maxs                     @36
field  vector   size                     @39
field  function touch_fn                 @42
field  function think_fn                 @44
field  function blocked_fn               @45
field  float    next_think               @46
field  entity   ground_entity            @47
field  float    health                   @48
field  float    frags                    @49
field  float    weapon                   @50
field  string   weapon_model             @51
field  float    weapon_frame             @52
field  float    current_ammo             @53
field  float    ammo1                    @54
field  float    ammo2                    @55
field  float    ammo3                    @56
field  float    ammo4                    @57
field  float    items                    @58
field  float    take_damage              @59
field  entity   chain                    @60
field  vector   view_offset              @62
field  float    button_attack            @65
field  float    button_jump              @67
field  float    impulse                  @68
field  float    fix_angle                @69
field  vector   view_angle               @70
field  float    ideal_pitch              @73
field  string   net_name                 @74
field  entity   enemy                    @75
field  float    flags                    @76
field  float    colormap                 @77
field  float    team                     @78
field  float    teleport_time            @80
field  float    armor_type               @81
field  float    armor_value              @82
field  float    water_level              @83
field  float    water_type               @84
field  float    ideal_yaw                @85
field  float    yaw_speed                @86
field  entity   goal_entity              @88
field  float    spawnflags               @89
field  float    damage_taken             @92
field  float    damage_saved             @93
field  entity   damage_from              @94
field  entity   owner                    @95
field  vector   move_dir                 @96
field  string   message                  @99
field  float    sounds                   @100
