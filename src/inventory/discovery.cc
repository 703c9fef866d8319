// Discovery of datacenters, container views and their members.
