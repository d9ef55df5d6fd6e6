// The world and the functions the server runs every frame.

set start_frame_fn = start_frame

// Spawn function of the world edict (the first entity of every map).  The
// map itself and its brush submodels ("*1", ...) are precached by the server
// before the entities spawn; the world precaches what the players need.
function worldspawn()
  STORE_S "progs/player.mdl", parm0
  CALL1 precache_model
  // Light style 0, the one every surface without a style uses: steady.
  STORE_F 0, parm0
  STORE_S "m", parm1
  CALL2 set_light_style
end

function start_frame()
  RETURN
end
