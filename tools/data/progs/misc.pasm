// Point entities of the maps.

// Marks where players start; it stays as an invisible edict for the
// search in put_client_in_server.
function info_player_start()
end

// The map compiler has already lit the world from these.
function light()
  STORE_ENT self, parm0
  CALL1 delete_entity
end

// ambient_hum: a looping hum at its origin, kept by the client as a static
// sound; the edict itself is not needed.
function ambient_hum()
  INDIRECT_V self, origin, parm0
  STORE_S "ambience/hum1.wav", parm1
  STORE_F 1, parm2
  STORE_F 3, parm3
  CALL4 static_sound
  STORE_ENT self, parm0
  CALL1 delete_entity
end
