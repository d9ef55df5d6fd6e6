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
